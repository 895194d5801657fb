/*
 * Runs the recovery of an interrupted update at start and reports the result in message boxes. A
 * refused record gets an error box. An undone update first lists the targets that were not put
 * back, then gets a notice that it was undone.
 */
#include "wizard/start_recovery.h"

#include <vector>
#include <wx/msgdlg.h>

#include "wizard/kept_copies_box.h"
#include "wizard/path_text.h"
#include "wizard/undo_record.h"

void RecoverAtStart() {
    RecoveryReport report = RecoverInterruptedUpdate();
    if (report.outcome == Recovery::kRefused) {
        wxMessageBox(wxString::FromUTF8("El archivo de recuperación de una actualización anterior está dañado o no "
                                        "corresponde a esta instalación, así que no se ha modificado nada:\n") +
                         PathText(report.recordPath.c_str()),
                     wxASCII_STR("ERROR"), wxICON_ERROR);
        return;
    }
    // Any other outcome shows no box.
    if (report.outcome != Recovery::kUndone) return;
    std::vector<BackupRecord> kept;
    for (SavedTarget& t : report.unrestored) {
        // The records point into report's strings, which outlive kept; an empty copy becomes null.
        BackupRecord record{t.target.data(), t.copy.empty() ? nullptr : t.copy.data(), t.inPack, true};
        kept.push_back(record);
    }
    // This shows nothing when every target came back; the notice below follows either way.
    ShowKeptCopies(kept.data(), static_cast<uint32_t>(kept.size()));
    wxMessageBox(wxString::FromUTF8("La actualización anterior no llegó a terminar. Se ha restaurado la versión que "
                                    "estaba instalada; puede volver a realizar la actualización."),
                 wxString::FromUTF8("Actualización de Quorvane"), wxICON_INFORMATION);
}
