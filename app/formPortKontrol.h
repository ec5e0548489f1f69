#pragma once
// The program's one window: the selected application's ports, the processes
// that hold them, and the commands that end those processes.

#include <QStringList>
#include <QWidget>

#include <memory>

#include "ui_formPortKontrol.h"

class QShowEvent;

class TfrmPortKontrol : public QWidget, public Ui::TfrmPortKontrol {
    Q_OBJECT

public:
    explicit TfrmPortKontrol(QWidget* parent = nullptr);
    ~TfrmPortKontrol() override;

    // Event handlers, bound in the constructor.
    void RadioGroup1Click(QObject* Sender);
    void FormCreate(QObject* Sender);
    void BitBtn4Click(QObject* Sender);
    void BitBtn2Click(QObject* Sender);
    void BitBtn1Click(QObject* Sender);
    void BitBtn3Click(QObject* Sender);
    void FormShow(QObject* Sender);

    // The scan: shows the selected application's lines and one row per socket
    // that holds one of its ports; true when the list has a row.
    bool KullanilanPortVar();

    // The selected application's ports, only while a scan runs.
    std::unique_ptr<QStringList> TcpPorts;
    std::unique_ptr<QStringList> UdpPorts;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SetUpOwnerList();
    void SetUpStatusBar();
    void GrowStatusBarToItsText();
    void CentreOnScreen();
    void AddOwnerRow(const QString& port, const QString& kind, std::uint32_t processId,
                     const std::u16string& programPath);
};

// The window object of the running program.
extern TfrmPortKontrol* frmPortKontrol;
