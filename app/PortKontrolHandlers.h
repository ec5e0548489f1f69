#pragma once
// The window's behaviour, written once for every toolkit: the preselection,
// the scan, the refresh and the closing commands, as event handlers over the
// controls that the form names (toolkit/Controls.h). Each toolkit's window
// class (TfrmPortKontrol) derives from this one, after the base that holds
// its controls, and binds its events to these handlers through the
// application object's Guard.

#include <memory>
#include <string>
#include <vector>

#include "toolkit/Controls.h"

class TPortKontrolHandlers {
public:
    // The form's controls that the handlers use, under the form's names.
    struct Controls {
        toolkit::MemoLines& Memo1;
        toolkit::RadioChoice& RadioGroup1;
        toolkit::ReportRows& ListView1;
        toolkit::ClosableForm& Form;
    };

    explicit TPortKontrolHandlers(const Controls& controls);

    void RadioGroup1Click(toolkit::TObject* Sender);
    void FormCreate(toolkit::TObject* Sender);
    void BitBtn4Click(toolkit::TObject* Sender);
    void BitBtn2Click(toolkit::TObject* Sender);
    void BitBtn1Click(toolkit::TObject* Sender);
    void BitBtn3Click(toolkit::TObject* Sender);
    void FormShow(toolkit::TObject* Sender);

    // The scan: shows the selected application's lines and one row per socket
    // that holds one of its ports; true when the list has a row.
    bool KullanilanPortVar();

    // The selected application's ports, only while a scan runs.
    std::unique_ptr<std::vector<std::u16string>> TcpPorts;
    std::unique_ptr<std::vector<std::u16string>> UdpPorts;

private:
    void AddOwnerRow(const std::u16string& port, const std::u16string& kind, std::uint32_t processId,
                     const std::u16string& programPath);

    toolkit::MemoLines& Memo1;
    toolkit::RadioChoice& RadioGroup1;
    toolkit::ReportRows& ListView1;
    toolkit::ClosableForm& Form;
};
