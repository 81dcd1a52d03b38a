#include "Window/DesktopWindowPlatform.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include "Shell/WindowApplication.hpp"

namespace brenmoor {

namespace fs = std::filesystem;

namespace {

QString qtPath(const fs::path& path) { return QString::fromStdString(path.string()); }

// A dialog as the request describes it; the name patterns form one filter.
void describeChooser(QFileDialog& dialog, const FileChooserRequest& request) {
    dialog.setWindowTitle(QString::fromStdString(request.title));
    if (!request.button.empty()) dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.button));
    if (!request.filters.empty()) {
        QStringList patterns;
        for (const auto& pattern : request.filters) patterns << QString::fromStdString(pattern);
        dialog.setNameFilter(patterns.join(' '));
    }
    if (request.startFolder) dialog.setDirectory(qtPath(*request.startFolder));
    if (!request.message.empty()) dialog.setToolTip(QString::fromStdString(request.message));
}

// The chosen name with the first pattern's extension when it has none of
// the patterns' extensions ("part" → "part.bmcad").
fs::path withRequiredExtension(fs::path chosen, const std::vector<std::string>& filters) {
    if (filters.empty()) return chosen;
    const std::string extension = chosen.extension().string();
    for (const auto& pattern : filters) {
        if (pattern.size() > 1 && pattern.substr(1) == extension) return chosen;
    }
    const std::string& first = filters.front();
    if (first.size() > 2 && first.rfind("*.", 0) == 0) chosen += first.substr(1);
    return chosen;
}

}  // namespace

DesktopWindowPlatform::DesktopWindowPlatform(WindowApplication& application, QWidget* window)
    : application_(application), window_(window) {}

std::optional<fs::path> DesktopWindowPlatform::chooseFileToOpen(const FileChooserRequest& request) {
    QFileDialog dialog(window_);
    describeChooser(dialog, request);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return fs::path(dialog.selectedFiles().front().toStdString());
}

std::optional<fs::path> DesktopWindowPlatform::chooseSaveLocation(const FileChooserRequest& request) {
    QFileDialog dialog(window_);
    describeChooser(dialog, request);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!request.proposedName.empty()) dialog.selectFile(QString::fromStdString(request.proposedName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    // The extension is added here, so the dialog's own question would have
    // asked about another name: this one asks about the name kept, a
    // folder (a project bundle) included.
    const fs::path chosen = withRequiredExtension(dialog.selectedFiles().front().toStdString(), request.filters);
    std::error_code error;
    if (fs::exists(chosen, error)) {
        const auto answer = QMessageBox::warning(
            window_, QString::fromStdString(request.title),
            QString::fromStdString("“" + chosen.filename().string() + "” already exists. Do you want to replace it?"),
            QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Yes) return std::nullopt;
    }
    return chosen;
}

void DesktopWindowPlatform::openDocument(const fs::path& path) { application_.openDocumentOrThrow(path); }

void DesktopWindowPlatform::openDocumentInPlace(const fs::path& path) {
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
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    if (reply.type() == QDBusMessage::ReplyMessage) return;
    openExternally(path.parent_path());
}

}  // namespace brenmoor
