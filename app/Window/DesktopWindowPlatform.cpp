/*
 * Carries out a document window's requests to the desktop: picking files, opening and closing
 * documents, and handing paths to other programs. Both choosers build a Qt dialog, fill it from
 * the request and open it without blocking, so the answer arrives later through the callback.
 * Saving has a second stage, in which the picked path goes to FileChooserDecisions together with a
 * question box it may ask with. The window is held through a QPointer, so calls made after its
 * destruction meet null instead of a dangling pointer.
 */
#include "Window/DesktopWindowPlatform.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include "Shell/WindowApplication.hpp"
#include "Window/FileChooserDecisions.hpp"

namespace brenmoor {

namespace fs = std::filesystem;

namespace {

QString qtPath(const fs::path& path) { return QString::fromStdString(path.string()); }

// A dialog as the request describes it; the name patterns form one filter.
void describeChooser(QFileDialog& dialog, const FileChooserRequest& request) {
    dialog.setWindowTitle(QString::fromStdString(request.title));
    if (!request.button.empty()) dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.button));
    if (!request.filters.empty()) {
        // The patterns are joined by spaces: "*.step" and "*.stp" give the one entry "*.step
        // *.stp", which matches either, not two entries to switch between.
        QStringList patterns;
        for (const auto& pattern : request.filters) patterns << QString::fromStdString(pattern);
        dialog.setNameFilter(patterns.join(' '));
    }
    if (request.startFolder) dialog.setDirectory(qtPath(*request.startFolder));
    if (!request.message.empty()) dialog.setToolTip(QString::fromStdString(request.message));
}

// A window-modal dialog that deletes itself once closed: `chosen` answers
// with its first selected file, or nothing when it was cancelled.
void openChooser(QFileDialog* dialog, std::function<void(std::optional<fs::path>)> chosen) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // The dialog is sender and context in one, so the connection cannot outlive the raw pointer it
    // captures.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, chosen = std::move(chosen)](int result) {
        const QStringList files = dialog->selectedFiles();
        // An accepted dialog without a selection counts as cancelled too, so front() below never
        // meets an empty list.
        if (result != QDialog::Accepted || files.isEmpty()) return chosen(std::nullopt);
        chosen(fs::path(files.front().toStdString()));
    });
    // open() returns at once and the answer comes from the event loop, so the callback must own
    // whatever it captures.
    dialog->open();
}

}  // namespace

DesktopWindowPlatform::DesktopWindowPlatform(WindowApplication& application, QWidget* window)
    : application_(application), window_(window) {}

void DesktopWindowPlatform::chooseFileToOpen(const FileChooserRequest& request, FileChoice chosen) {
    auto* dialog = new QFileDialog(window_);
    describeChooser(*dialog, request);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    openChooser(dialog, std::move(chosen));
}

void DesktopWindowPlatform::chooseSaveLocation(const FileChooserRequest& request, FileChoice chosen) {
    auto* dialog = new QFileDialog(window_);
    describeChooser(*dialog, request);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The required extension is added afterwards, so the dialog's own
    // question would ask about another name: the settled name is asked
    // about instead, a folder (a project bundle) included.
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    if (!request.proposedName.empty()) dialog->selectFile(QString::fromStdString(request.proposedName));
    QPointer<QWidget> window = window_;
    // The question may come after the file dialog has closed, when the window can be gone too; the
    // QPointer copy then gives the box a null parent.
    auto confirm = [window, title = request.title](const std::string& question, std::function<void(bool)> answer) {
        auto* box = new QMessageBox(QMessageBox::Warning, QString::fromStdString(title),
                                    QString::fromStdString(question), QMessageBox::Yes | QMessageBox::Cancel, window);
        box->setDefaultButton(QMessageBox::Cancel);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        // Only Yes answers true; Cancel, Escape and closing the box all answer false.
        QObject::connect(box, &QMessageBox::finished, box, [box, answer = std::move(answer)] {
            answer(box->clickedButton() == box->button(QMessageBox::Yes));
        });
        box->open();
    };
    // The request is copied because the caller's reference need not last until the user has picked
    // a file.
    openChooser(dialog, [request, confirm, chosen = std::move(chosen)](std::optional<fs::path> picked) {
        if (!picked) return chosen(std::nullopt);
        FileChooserDecisions::settleSaveLocation(request, *picked, confirm, chosen);
    });
}

void DesktopWindowPlatform::openDocument(const fs::path& path) { application_.openDocumentOrThrow(path); }

void DesktopWindowPlatform::openDocumentInPlace(const fs::path& path) {
    // The new window can take over this one's place on screen; with the window gone, no geometry
    // is passed.
    application_.openDocumentOrThrow(path, window_ ? std::optional(window_->geometry()) : std::nullopt);
}

void DesktopWindowPlatform::closeWindow() {
    if (window_) window_->close();
}

void DesktopWindowPlatform::noteSavedDocument(const fs::path& path) { application_.noteRecent(path); }

void DesktopWindowPlatform::openExternally(const fs::path& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(qtPath(path)));
}

// The file manager shows the file selected where it offers that; else the folder opens.
void DesktopWindowPlatform::reveal(const fs::path& path) {
    auto call = QDBusMessage::createMethodCall(
        "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems");
    call << QStringList{QUrl::fromLocalFile(qtPath(path)).toString()} << QString();
    // The calling thread waits here for up to 2000 ms. An absent service, an error or a timeout
    // gives a reply of another type, and the folder is opened instead.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    if (reply.type() == QDBusMessage::ReplyMessage) return;
    openExternally(path.parent_path());
}

}  // namespace brenmoor
