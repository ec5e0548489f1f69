/*
 * Builds the command line's output text, for the known applications and for the rows of port
 * holders, as columns aligned for a terminal or as JSON arrays. The table builders turn each row
 * into cells and pass them with their headings to Aligned, which measures widths in code points.
 * Holder cells go through CellText so that control bytes become visible. The JSON builders write
 * one object per line and escape each string with JsonString, and both forms join port numbers
 * with PortList.
 */
#include "Render.h"

#include <algorithm>
#include <cstdio>

#include "platform/Utf8Text.h"

namespace {

using Cells = std::vector<std::string>;

// C0 controls and DEL only: bytes from 0x80 up are parts of UTF-8 letters and pass unchanged.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

std::string Hex(unsigned char c, const char* format)
{
    char text[8];
    std::snprintf(text, sizeof text, format, c);
    return text;
}

// The columns a text takes on a terminal: one per character.
std::size_t Columns(std::string_view text)
{
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), that is, one per code
    // point: "Tür" is four bytes but three columns.
    return static_cast<std::size_t>(std::ranges::count_if(text, [](char c) { return (c & 0xC0) != 0x80; }));
}

// Columns two blanks apart, each as wide as its widest cell; the last one
// unpadded, so that no line ends in blanks.
std::string Aligned(const Cells& headings, const std::vector<Cells>& rows)
{
    // Sized by the headings, so no row may hold more cells than there are headings.
    std::vector<std::size_t> widths(headings.size());
    for (std::size_t i = 0; i < headings.size(); ++i)
        widths[i] = Columns(headings[i]);
    for (const Cells& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], Columns(row[i]));
    std::string text;
    const auto addLine = [&](const Cells& cells) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            text += cells[i];
            if (i + 1 < cells.size())
                text.append(widths[i] - Columns(cells[i]) + 2, ' ');
        }
        text += '\n';
    };
    addLine(headings);
    for (const Cells& row : rows)
        addLine(row);
    return text;
}

std::string PortList(std::span<const std::uint16_t> ports, const char* separator)
{
    std::string text;
    for (const std::uint16_t port : ports)
        text += (text.empty() ? "" : separator) + std::to_string(port);
    return text;
}

}  // namespace

std::string JsonString(std::string_view text)
{
    std::string json = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': json += "\\\""; break;
        case '\\': json += "\\\\"; break;
        case '\n': json += "\\n"; break;
        case '\t': json += "\\t"; break;
        case '\r': json += "\\r"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                json += Hex(static_cast<unsigned char>(c), "\\u%04x");
            else
                json += c;
        }
    }
    return json + "\"";
}

std::string CellText(std::string_view text)
{
    std::string cell;
    for (const char c : text)
        cell += IsControl(static_cast<unsigned char>(c)) ? Hex(static_cast<unsigned char>(c), "\\x%02x")
                                                         : std::string(1, c);
    return cell;
}

std::string ApplicationsTable()
{
    std::vector<Cells> rows;
    const std::span<const KnownApplication> applications = KnownApplications();
    // Numbered from 1, in the order KnownApplications gives.
    for (std::size_t i = 0; i < applications.size(); ++i)
        rows.push_back({std::to_string(i + 1), platform::Utf16ToUtf8(applications[i].Name),
                        PortList(applications[i].TcpPorts, ","), PortList(applications[i].UdpPorts, ",")});
    return Aligned({"No", "Uygulama", "TCP Portlar", "UDP Portlar"}, rows);
}

std::string ApplicationsJson()
{
    std::string json = "[";
    const std::span<const KnownApplication> applications = KnownApplications();
    for (std::size_t i = 0; i < applications.size(); ++i) {
        // Each element starts on its own indented line, after a comma from the second on.
        json += i == 0 ? "\n  " : ",\n  ";
        json += "{\"number\": " + std::to_string(i + 1)
            + ", \"name\": " + JsonString(platform::Utf16ToUtf8(applications[i].Name))
            + ", \"tcp\": [" + PortList(applications[i].TcpPorts, ", ")
            + "], \"udp\": [" + PortList(applications[i].UdpPorts, ", ") + "]}";
    }
    // No applications give "[]"; otherwise the closing bracket goes on its own line.
    return json + (applications.empty() ? "]\n" : "\n]\n");
}

std::string HoldersTable(const std::vector<HolderRow>& rows)
{
    // One row with a service is enough to add the column to every row.
    const bool withService = std::ranges::any_of(rows, [](const HolderRow& row) { return row.service.has_value(); });
    Cells headings(std::begin(HolderHeadings), std::end(HolderHeadings));
    if (withService)
        headings.emplace_back(ServiceHeading);
    std::vector<Cells> lines;
    for (const HolderRow& row : rows) {
        Cells cells = {std::to_string(row.port), row.protocol, std::to_string(row.pid), CellText(row.program),
                       CellText(row.folder)};
        if (withService)
            cells.push_back(row.service ? CellText(*row.service) : "-");
        lines.push_back(std::move(cells));
    }
    return Aligned(headings, lines);
}

std::string HoldersJson(const std::vector<HolderRow>& rows)
{
    std::string json = "[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const HolderRow& row = rows[i];
        json += i == 0 ? "\n  " : ",\n  ";
        json += "{\"port\": " + std::to_string(row.port) + ", \"protocol\": " + JsonString(row.protocol)
            + ", \"pid\": " + std::to_string(row.pid) + ", \"program\": " + JsonString(row.program)
            + ", \"folder\": " + JsonString(row.folder)
            + ", \"service\": " + (row.service ? JsonString(*row.service) : "null") + "}";
    }
    return json + (rows.empty() ? "]\n" : "\n]\n");
}
