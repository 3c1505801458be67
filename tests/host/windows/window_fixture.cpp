#include "window_fixture.h"

#include <fstream>

#include "platform/host/resources/resources.h"

namespace wintest {
namespace {

void PutWord(std::vector<uint8_t>& out, WORD value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}
void PutDword(std::vector<uint8_t>& out, DWORD value) {
    PutWord(out, static_cast<WORD>(value & 0xFFFF));
    PutWord(out, static_cast<WORD>(value >> 16));
}
void PutText(std::vector<uint8_t>& out, const std::u16string& text) {
    for (char16_t c : text) PutWord(out, c);
    PutWord(out, 0);
}
void Align(std::vector<uint8_t>& out) {
    while (out.size() % 4) out.push_back(0);
}

// One record of a .res file: RESOURCEHEADER with ordinal type and name.
void PutRecord(std::vector<uint8_t>& out, WORD type, WORD name, WORD language, const std::vector<uint8_t>& data) {
    PutDword(out, static_cast<DWORD>(data.size()));
    PutDword(out, 32);
    PutWord(out, 0xFFFF);
    PutWord(out, type);
    PutWord(out, 0xFFFF);
    PutWord(out, name);
    PutDword(out, 0);  // data version
    PutWord(out, 0x1030);
    PutWord(out, language);
    PutDword(out, 0);
    PutDword(out, 0);
    out.insert(out.end(), data.begin(), data.end());
    Align(out);
}

}  // namespace

TemplateBytes::TemplateBytes(DWORD style, const std::u16string& title, short cx, short cy)
    : style_(style), title_(title), cx_(cx), cy_(cy) {}

TemplateBytes& TemplateBytes::Control(WORD atom, const std::u16string& text, DWORD id, DWORD style, short x, short y,
                                      short cx, short cy) {
    Item item;
    item.style = style;
    item.x = x;
    item.y = y;
    item.cx = cx;
    item.cy = cy;
    item.id = id;
    item.atom = atom;
    item.text = text;
    items_.push_back(item);
    return *this;
}

TemplateBytes& TemplateBytes::Control(const std::u16string& className, const std::u16string& text, DWORD id,
                                      DWORD style, short x, short y, short cx, short cy) {
    Control(WORD(0), text, id, style, x, y, cx, cy);
    items_.back().className = className;
    return *this;
}

TemplateBytes& TemplateBytes::CreationData(const std::vector<uint8_t>& data) {
    items_.back().data = data;
    return *this;
}

TemplateBytes& TemplateBytes::HelpAndExStyle(DWORD helpId, DWORD exStyle) {
    items_.back().helpId = helpId;
    items_.back().exStyle = exStyle;
    return *this;
}

std::vector<uint8_t> TemplateBytes::Bytes() const {
    std::vector<uint8_t> out;
    PutWord(out, 1);
    PutWord(out, 0xFFFF);
    PutDword(out, 0);  // help ID
    PutDword(out, 0);  // extended style
    PutDword(out, style_);
    PutWord(out, static_cast<WORD>(items_.size()));
    PutWord(out, 0);
    PutWord(out, 0);
    PutWord(out, static_cast<WORD>(cx_));
    PutWord(out, static_cast<WORD>(cy_));
    PutWord(out, 0);  // no menu
    PutWord(out, 0);  // the dialog class
    PutText(out, title_);
    PutWord(out, 8);
    PutWord(out, 400);
    out.push_back(0);
    out.push_back(1);
    PutText(out, u"MS Shell Dlg");
    for (const auto& item : items_) {
        Align(out);
        PutDword(out, item.helpId);
        PutDword(out, item.exStyle);
        PutDword(out, item.style);
        PutWord(out, static_cast<WORD>(item.x));
        PutWord(out, static_cast<WORD>(item.y));
        PutWord(out, static_cast<WORD>(item.cx));
        PutWord(out, static_cast<WORD>(item.cy));
        PutDword(out, item.id);
        if (item.atom) {
            PutWord(out, 0xFFFF);
            PutWord(out, item.atom);
        } else {
            PutText(out, item.className);
        }
        if (item.text.empty()) PutWord(out, 0);
        else PutText(out, item.text);
        PutWord(out, static_cast<WORD>(item.data.size()));
        out.insert(out.end(), item.data.begin(), item.data.end());
    }
    return out;
}

HINSTANCE ModuleWithDialogs(const std::vector<std::pair<WORD, std::vector<uint8_t>>>& dialogs) {
    static int made = 0;
    std::vector<uint8_t> res;
    PutRecord(res, 0, 0, 0, {});
    for (const auto& [number, bytes] : dialogs) PutRecord(res, 5, number, 0x0409, bytes);
    auto path = sim::MachineFolder() / ("dialogs-" + std::to_string(++made) + ".res");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(res.data()), res.size());
    return sim::resources::LoadModuleFromFile(path);
}

HINSTANCE QelclickModule() {
    static HINSTANCE module = sim::resources::LoadModuleFromFile(QEL_TEST_QELCLICK_RES);
    return module;
}

namespace {
ProbeDialog* activeProbe = nullptr;
}

ProbeDialog::ProbeDialog(Handler handler) : handler_(std::move(handler)) { activeProbe = this; }

ProbeDialog::~ProbeDialog() { activeProbe = nullptr; }

INT_PTR CALLBACK ProbeDialog::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    ProbeDialog* probe = activeProbe;
    if (!probe) return FALSE;
    {
        std::lock_guard<std::mutex> guard(probe->mutex_);
        probe->seen_.push_back(SeenMessage{hwnd, message, wParam, lParam, GetCurrentThreadId()});
    }
    if (probe->handler_) probe->handler_(hwnd, message, wParam, lParam);
    return FALSE;
}

std::vector<SeenMessage> ProbeDialog::Seen() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return seen_;
}

std::vector<SeenMessage> ProbeDialog::Seen(UINT message) const {
    std::vector<SeenMessage> out;
    for (const auto& seen : Seen())
        if (seen.message == message) out.push_back(seen);
    return out;
}

HWND ProbeDialog::Dialog() const {
    auto init = Seen(WM_INITDIALOG);
    return init.empty() ? nullptr : init.front().hwnd;
}

std::vector<sim::json> WindowsTest::Events(const std::string& kind) const {
    std::vector<sim::json> out;
    for (const auto& line : sim::control::UiLog())
        if (line.value("event", "") == kind) out.push_back(line);
    return out;
}

}  // namespace wintest
