// CUpdateWizard: the program's one window, a three-page wizard (welcome,
// installation data, progress) above a separator line and a right-aligned
// row of Back, Next and Cancel buttons.
//
// The methods are spread by concern: the dialog and its handlers in
// update_wizard.cpp, the pages in pages.cpp, the installation checks and the
// data page in checks.cpp, the install sequence in install.cpp, the backups
// and the rollback in backups.cpp (their file work in backup_files.cpp).
#pragma once

#include <cstdint>
#include <wx/dialog.h>

#include "platform/folder_lock.h"
#include "wizard/backup_list.h"
#include "wizard/undo_record.h"

class wxBoxSizer;
class wxButton;
class wxGauge;
class wxPanel;
class wxStaticText;
class wxWindow;
class wxCloseEvent;
class wxCommandEvent;
class wxKeyEvent;
class wxPaintEvent;
struct PayloadFile;
class CPacker;

enum : int {
    kBackButtonId = 1000,
    kNextButtonId = 1001,
    kCancelButtonId = 1002,
};

// The kinds of page, which are also the page indices the wizard steps
// through; showing the progress page starts the install.
enum : int32_t {
    kWelcomePage = 0,
    kDataPage = 1,
    kProgressPage = 2,
    // Next raises the page index up to this bound, which lies beyond the last
    // page: an index with no page of its own shows an empty one.
    kPageIndexLimit = 5,
};

class CUpdateWizard : public wxDialog {
public:
    CUpdateWizard();
    ~CUpdateWizard() override;

    // Builds the page of the given kind (kWelcomePage, kDataPage,
    // kProgressPage) as a new child panel of parent, sized to its content, and
    // sets the three enable flags for it (the progress page also the gauges
    // and status label). Null only for the data page after a failed check has
    // shown its message.
    wxPanel* CreatePage(wxWindow* parent, int32_t kind);

    // Runs the whole update synchronously and always ends with a forced close;
    // returns that close's result.
    bool Install();

    // Saves every target of the three tables; false at the first failure.
    bool BackupAll();
    // Saves the file name (relative, from a file table) under folder.
    bool BackupFile(const char* name, const char* folder);
    // Puts back every saved file and pack entry; false when something could
    // not be restored.
    bool RestoreBackups();
    // Removes the temporary copies and empties the list; then the update's
    // undo record, if it wrote one.
    void DeleteBackups();

    // For tests and the install sequence: read-only views of the state.
    int32_t PageIndex() const { return m_pageIndex; }
    wxPanel* CurrentPage() const { return m_currentPage; }
    bool Installing() const { return m_installing; }
    const char* OnlinePath() const { return m_onlinePath; }
    const char* FullEditionPath() const { return m_fullEditionPath; }
    const CBackupList& Backups() const { return m_backups; }
    wxButton* BackButton() const { return m_backButton; }
    wxButton* NextButton() const { return m_nextButton; }
    wxButton* CancelButton() const { return m_cancelButton; }
    wxGauge* OverallGauge() const { return m_overallGauge; }
    wxGauge* StepGauge() const { return m_stepGauge; }
    wxStaticText* StatusLabel() const { return m_statusLabel; }

private:
    void OnClose(wxCloseEvent& event);
    void OnBack(wxCommandEvent& event);
    void OnNext(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    // Return is Next and Escape is Cancel, each while that button is enabled;
    // Tab and Shift+Tab go between the enabled buttons, and nowhere else.
    void OnCharHook(wxKeyEvent& event);
    // Moves the keyboard focus to the enabled button step places (1 or -1)
    // along the row from the focused one, wrapping round.
    void FocusNextButton(int step);

    // ---- update_wizard.cpp -----------------------------------------------
    // Replaces the current page by a fresh one of kind m_pageIndex, applies
    // its enable flags and refits the dialog; on no page, closes by force and
    // returns false.
    bool ShowPage();
    // The dialog's tests set the state that only a running install reaches.
    friend struct CUpdateWizardTestPeer;

    // ---- pages.cpp -------------------------------------------------------
    // The banner frame of the data and progress pages: the page sizer, "Header", "Line" and
    // the inner panel with its own vertical sizer, which is returned.
    wxPanel* BeginBannerFrame(wxPanel* page);
    // Fits the inner panel, adds it to the page with the given proportion and
    // wxGROW, and fits the page.
    void EndBannerFrame(wxPanel* page, wxPanel* inner, int proportion);

    // ---- checks.cpp ------------------------------------------------------
    // Reads the installation from the registry, runs the five checks and, when
    // they pass, builds the data page's content on page and sets the enable
    // flags. False after the first failing check's message box.
    bool BuildDataPage(wxPanel* page);
    // Replaces both folders with what the registry holds now (null where
    // missing) and returns the installed version ("Ver") and build ("Rev").
    void ReadInstallation(uint32_t* version, uint32_t* build);
    // The five checks in order; false after the first failing one's message.
    bool RunChecks(uint32_t version, uint32_t build) const;

    // ---- install.cpp -----------------------------------------------------
    // Writes file i of a file table into folder (status, gauge, folders,
    // read-only attribute, contents); false when it is not written whole.
    bool WritePayloadFile(const PayloadFile& file, uint32_t i, const char* folder);
    // Step 3: replaces every pack entry; false on the pack failure.
    bool UpdatePack();
    // Step 4: records 1.1.8; false on the registry failure.
    bool UpdateRegistry();
    // The write failure for the target path in its buffer (the table's name when it
    // did not join); returns Fail's result.
    bool FailWrite(const char* name);
    // Flushes every file that the two file steps wrote to the disk; false,
    // with that file's path in the target path buffer, when one does not get
    // there.
    bool FlushWrittenFiles();
    // Sets the overall gauge and, when status is not null, the status label;
    // then repaints the dialog at once.
    void ShowStep(int overall, const char* status, bool repaint);
    // Brings the dialog on the screen up to date now, in the middle of the
    // synchronous install, without taking any user input.
    void Repaint();
    // Repaints until the page shown has been drawn on the screen (a second at
    // most; at once when the dialog is not on the screen), so that the
    // progress page is there before a long step that draws nothing.
    void RepaintUntilDrawn();
    void OnPageDrawn(wxPaintEvent& event);
    // Shows an install failure (caption "ERROR") and ends the run: rollback
    // when something may have been written, then the forced close.
    bool Fail(const wxString& message, bool rollback);

    // ---- backups.cpp -----------------------------------------------------
    // Opens the on-line folder's demo.kxp in packer (new, unopened) for reading
    // and writing, its path left in g_packPath; false when the path does not
    // fit or the pack does not open.
    bool OpenPack(CPacker* packer);
    // Saves every entry of the pack-entry table that demo.kxp holds; false
    // when demo.kxp does not open or an entry cannot be saved.
    bool BackupPackEntries();
    // Notes that the update may now have changed the saved file (its full
    // path) or pack entry (its table name): the rollback puts back only those.
    void MarkChanged(const char* target, bool inPack);
    // Puts back the saved pack entries; marks every one it could not restore.
    void RestorePackEntries();
    // The first record of the file target at path; null when none.
    BackupRecord* FileRecord(const char* path);
    // Opens the target at path (a file table's, folders made as needed) for
    // writing, emptied, when it is the file that the backup saved, or a new
    // file when the backup found none (then recorded as the one created);
    // *changed once the target's mode or contents may change. -1 otherwise:
    // another file, a link not followed, not a regular file, or no access.
    int OpenTarget(const char* path, bool* changed);
    // Names the targets whose restore failed, with their kept copies, in one
    // message box; false when there were none.
    bool ReportKeptCopies();

    // ---------------------------------------------------------------------
    wxPanel* m_currentPage = nullptr;
    wxBoxSizer* m_mainSizer = nullptr;
    wxButton* m_nextButton = nullptr;
    wxButton* m_backButton = nullptr;
    wxButton* m_cancelButton = nullptr;
    wxGauge* m_overallGauge = nullptr;
    wxGauge* m_stepGauge = nullptr;
    wxStaticText* m_statusLabel = nullptr;
    int32_t m_pageIndex = 0;
    bool m_nextEnabled = true;
    bool m_backEnabled = false;
    bool m_cancelEnabled = true;
    bool m_installing = false;
    bool m_pageDrawn = false;  // set by the page's paint while RepaintUntilDrawn waits
    char* m_onlinePath = nullptr;       // new[]; set by the checks
    char* m_fullEditionPath = nullptr;  // new[]; set by the checks
    CBackupList m_backups;
    // demo.kxp as the backups opened it: the pack update and the rollback
    // open that file or none.
    FileId m_packFile{};
    // Held from the start of Install until the wizard is gone. It is on the
    // two folders that the update writes into, not on the registry store or
    // key: another store, or another key, naming the same folders would still
    // write the same files and the same demo.kxp.
    CFolderLock m_installLock;
    // What a start after a kill needs to undo this update; written by Install
    // under the lock, removed once the backups are deleted.
    CUndoJournal m_undo;

    wxDECLARE_EVENT_TABLE();
};
