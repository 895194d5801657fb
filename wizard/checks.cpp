// The installation checks that the data page runs each time it is built, and the
// installation data page that follows when they pass.
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "platform/diskspace.h"
#include "platform/registry.h"
#include "wizard/boxes.h"
#include "wizard/installation.h"
#include "wizard/update_wizard.h"

namespace {

// 30 MiB, that is 31,457,280 bytes; the megabyte count below is what the message shows, so the two
// must be changed together.
constexpr uint64_t kMinimumFreeBytes = 30ull * 1024 * 1024;
constexpr int kMinimumFreeMegabytes = 30;

// Whether a "Path" read names a folder at all: an empty one is as missing as
// no value, and would otherwise pass for the current folder further on.
bool NamesFolder(const char* path) { return path != nullptr && *path != '\0'; }

// "Ver" packs the major version into the high 16 bits and the minor into the low 16: 0x00010001
// gives 1 here and 1 in Minor.
int Major(uint32_t version) { return static_cast<int>(version >> 16); }
int Minor(uint32_t version) { return static_cast<int>(version & 0xFFFF); }

// The message box of a failed check: no parent, default position, one OK.
void Report(const wxString& text, const char* captionUtf8, long style) {
    // The box's answer is dropped: a failed check offers only OK, and the caller stops either way.
    ShowMessageBox(text, wxString::FromUTF8(captionUtf8), style);
}

// Major.minor.build as the data page shows them, e.g. kNewVersion with kNewBuild gives "1.1.8".
wxString VersionText(uint32_t version, uint32_t build) {
    return wxString::Format(wxASCII_STR("%d.%d.%d"), Major(version), Minor(version), static_cast<int>(build));
}

// A static text, child of parent, added to sizer.
void AddText(wxWindow* parent, wxSizer* sizer, const wxString& label, int proportion, int flags, int border) {
    sizer->Add(new wxStaticText(parent, wxID_ANY, label), proportion, flags, border);
}

// The data page's content on the inner panel, top to bottom.
void AddDataPageControls(wxPanel* inner, uint32_t version, uint32_t build) {
    wxSizer* sizer = inner->GetSizer();
    AddText(inner, sizer, wxString::FromUTF8("Actualización de Quorvane Velmora."), 0, wxLEFT | wxRIGHT | wxTOP, 10);
    wxStaticBox* box = new wxStaticBox(inner, wxID_ANY, wxString::FromUTF8(" Datos de la instalación "));
    wxStaticBoxSizer* boxSizer = new wxStaticBoxSizer(box, wxVERTICAL);
    sizer->Add(boxSizer, 1, wxGROW | wxALL, 10);
    // Two columns, so the texts added to the grid pair up row by row as a label and its version.
    wxFlexGridSizer* grid = new wxFlexGridSizer(2, 0, 0);
    boxSizer->Add(grid, 1, wxGROW, 0);
    AddText(inner, grid, wxString::FromUTF8("Versión actual: "), 0, wxGROW | wxALL, 5);
    AddText(inner, grid, VersionText(version, build), 0, wxGROW | wxALL, 5);
    AddText(inner, grid, wxString::FromUTF8("Versión a instalar: "), 0, wxGROW | wxALL, 5);
    // The last cell takes proportion 1, so only the new version's cell stretches within the grid.
    AddText(inner, grid, VersionText(kNewVersion, kNewBuild), 1, wxGROW | wxALL, 5);
    AddText(inner, sizer, wxString::FromUTF8("El asistente está preparado para realizar la instalación."), 0,
            wxLEFT | wxRIGHT, 10);
    AddText(inner, sizer, wxASCII_STR("Pulse Siguiente para comenzar."), 0, wxALL, 10);
}

}  // namespace

// Frees the paths of an earlier build of the page first, so rebuilding it neither leaks nor keeps
// stale paths. A missing online key leaves the version at kLowestVersion with build 0 and the path
// null; a missing full-edition key leaves its path null. Either null path makes RunChecks refuse.
void CUpdateWizard::ReadInstallation(uint32_t* version, uint32_t* build) {
    delete[] m_onlinePath;
    m_onlinePath = nullptr;
    delete[] m_fullEditionPath;
    m_fullEditionPath = nullptr;
    *version = kLowestVersion;
    *build = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOnlineKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        m_onlinePath = ReadPathValue(key);
        *version = ReadDword(key, kVersionValue, kLowestVersion);
        *build = ReadDword(key, kBuildValue, 0);
        RegCloseKey(key);
    }
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kFullEditionKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        m_fullEditionPath = ReadPathValue(key);
        RegCloseKey(key);
    }
}

// Checks run in a fixed order and stop at the first failure, which is reported in its own box:
// both folders present, at least 1.0, not newer than this update, not already this update, enough
// free space.
bool CUpdateWizard::RunChecks(uint32_t version, uint32_t build) const {
    if (!NamesFolder(m_onlinePath) || !NamesFolder(m_fullEditionPath)) {
        Report(wxString::FromUTF8("Quorvane Velmora no se encuentra instalado en este\nordenador o la instalación "
                                  "está dañada.\nInstale de nuevo Quorvane Velmora antes de instalar\nla "
                                  "actualización."),
               "Error de instalación", wxICON_ERROR);
        return false;
    }
    // An absent "Ver" already reads as kLowestVersion, so only a stored value below 1.0 fails
    // here.
    if (version < kLowestVersion) {
        Report(wxString::Format(wxString::FromUTF8("La versión actual de Quorvane Velmora es %d.%d.\nNecesita al "
                                                   "menos la versión %d.%d para poder instalar esta "
                                                   "actualización.\n"),
                                Major(version), Minor(version), Major(kLowestVersion), Minor(kLowestVersion)),
               "Error de versión", wxICON_ERROR);
        return false;
    }
    // Because the major version sits in the high bits, comparing the whole value orders by major,
    // then minor. With 1.1 installed, build 9 is refused here, build 8 fails the next check, and
    // build 7 passes.
    if (version > kNewVersion || (version == kNewVersion && build > kNewBuild)) {
        Report(wxString::Format(wxString::FromUTF8("La versión actual de Quorvane Velmora es %d.%d.%d.\nEsta "
                                                   "actualización incluye la versión %d.%d.%d que es anterior\npor "
                                                   "lo que no se puede instalar.\n"),
                                Major(version), Minor(version), static_cast<int>(build), Major(kNewVersion),
                                Minor(kNewVersion), static_cast<int>(kNewBuild)),
               "Error de versión", wxICON_ERROR);
        return false;
    }
    if (version == kNewVersion && build == kNewBuild) {
        Report(wxString::Format(wxString::FromUTF8("La versión actual de Quorvane Velmora es %d.%d.%d\nEsta "
                                                   "actualización no es necesaria porque ya está instalada.\n"),
                                Major(version), Minor(version), static_cast<int>(build)),
               "Actualización", wxICON_EXCLAMATION);
        return false;
    }
    // A folder whose volume cannot be queried (it does not exist, say) has no
    // room to install into either.
    ULARGE_INTEGER available{0};
    // Only the online product's folder is measured; the full edition's folder is not.
    if (!GetDiskFreeSpaceExA(m_onlinePath, &available, nullptr, nullptr) ||
        available.QuadPart < kMinimumFreeBytes) {
        Report(wxASCII_STR("No hay suficiente espacio libre en el disco.\nDebe tener al menos ") +
                   wxString::Format(wxASCII_STR("%d"), kMinimumFreeMegabytes) + wxASCII_STR(" megabytes libres."),
               "Error", wxICON_ERROR);
        return false;
    }
    return true;
}

// On any failed check this returns before anything is added to the page or any button is enabled.
bool CUpdateWizard::BuildDataPage(wxPanel* page) {
    uint32_t version = 0, build = 0;
    ReadInstallation(&version, &build);
    if (!RunChecks(version, build)) return false;
    wxPanel* inner = BeginBannerFrame(page);
    AddDataPageControls(inner, version, build);
    EndBannerFrame(page, inner, 1);
    // The navigation buttons are enabled only once the page's controls are in place.
    m_backEnabled = true;
    m_nextEnabled = true;
    m_cancelEnabled = true;
    return true;
}
