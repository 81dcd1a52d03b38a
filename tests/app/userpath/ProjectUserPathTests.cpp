#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Design/Meshing/ExactBodyMesher.hpp"
#include "Document/DocumentSession.hpp"
#include "Library/LibraryBrowserWindowController.hpp"
#include "ScreenShots.hpp"
#include "SquareScript.hpp"
#include "UserPathWindowSteps.hpp"
#include "WindowApplicationTest.hpp"

using namespace brenmoor;
using namespace UserPathWindowSteps;
namespace fs = std::filesystem;

namespace project_user_path {

// A user's road from a flat script to a project: a library part inserted
// through Component ▸ Insert from Library…, the flat file converted to a
// bundle on the way, the box and the part joined by Body ▸ Union, the
// union coloured, the project saved; the saved project rendered headless
// gives the window's bodies. Every step goes through the window's menus,
// alerts, sheets and choosers; the union exported from the window matches
// the headless render of the saved project.
class ProjectUserPathTest : public WindowApplicationTest {
protected:
    static void screenshot(const char* name) { saveScreenShot(QString("project-") + name); }
    static QAction* menuAction(DocumentWindow& window, const char* id) {
        return window.menuBar()->findChild<QAction*>(id);
    }
    // Triggers the menu item once the window enables it.
    static bool choose(DocumentWindow& window, const char* id) {
        QAction* action = nullptr;
        if (!waitFor([&] { return (action = menuAction(window, id)) && action->isEnabled(); })) return false;
        action->trigger();
        return true;
    }
    static QAbstractButton* button(QWidget& parent, const QString& text) {
        for (auto* candidate : parent.findChildren<QAbstractButton*>()) {
            if (candidate->text() == text && candidate->isVisible()) return candidate;
        }
        return nullptr;
    }
    // The next file chooser that opens is answered with the name typed into
    // it, the user keeping the folder it proposes; what it proposed is kept.
    void answerNextChooser(const QString& name, const char* shot = "3-chooser") {
        auto* timer = new QTimer(application_.get());
        timer->setInterval(50);
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer, name, shot] {
            auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!chooser || !chooser->isVisible()) return;
            timer->stop();
            timer->deleteLater();
            auto* field = chooser->findChild<QLineEdit*>("fileNameEdit");
            proposedName_ = field ? field->text() : QString();
            chooserFolder_ = chooser->directory().absolutePath();
            if (field) {
                field->selectAll();
                QTest::keyClicks(field, name);
            }
            screenshot(shot);
            QTest::keyClick(field ? static_cast<QWidget*>(field) : chooser, Qt::Key_Return);
        });
        timer->start();
    }
    static std::string readFile(const fs::path& path) {
        std::ifstream file(path);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    static std::map<std::string, double> bodyVolumes(const WindowDocumentSession& session) {
        std::map<std::string, double> volumes;
        for (const auto& body : session.design()->bodies().allBodies()) {
            if (body->mesh()) volumes[body->name()] = std::fabs(ExactBodyMesher::signedVolume(*body->mesh()));
        }
        return volumes;
    }
    static bool ranAndMeshed(const WindowDocumentSession& session) {
        return waitFor([&] {
                   return session.runStatus() != WindowRunStatus::idle &&
                          session.runStatus() != WindowRunStatus::running;
               }) &&
               meshed(session);
    }

    QString proposedName_;
    QString chooserFolder_;
};

QTreeWidgetItem* libraryRow(QTreeWidget& list, const QString& name) {
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        auto* section = list.topLevelItem(i);
        for (int j = 0; j < section->childCount(); ++j) {
            if (section->child(j)->text(0).section('\n', 0, 0) == name) return section->child(j);
        }
    }
    return nullptr;
}

TEST_F(ProjectUserPathTest, ALibraryPartJoinsTheFlatScriptsBoxInAProjectThatRendersTheWindowsBodies) {
    const auto flat = folder_ / "plate.py";
    std::ofstream(flat) << squareScript << "body1 = cad.extrude(\"xy\", " << squareLoop << ", 10)\n";
    DocumentWindow* first = openAndRun(*application_, flat);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(ranAndMeshed(*first->state()->session()));
    ASSERT_EQ(first->state()->session()->runStatus(), WindowRunStatus::done) << first->state()->session()->statusText();
    screenshot("1-flat-script");

    // Component ▸ Insert from Library…: the screw boss, Insert.
    ASSERT_TRUE(choose(*first, "component.insertFromLibrary"));
    ASSERT_NE(first->libraryBrowser(), nullptr);
    QWidget* browser = first->libraryBrowser()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(browser, 30000));
    auto* list = browser->findChild<QTreeWidget*>("libraryList");
    ASSERT_NE(list, nullptr);
    QTreeWidgetItem* row = nullptr;
    ASSERT_TRUE(waitFor([&] { return (row = libraryRow(*list, "screw_boss")) != nullptr; }));
    list->scrollToItem(row);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(row).center());
    QPushButton* insert = nullptr;
    ASSERT_TRUE(
        waitFor([&] { return (insert = browser->findChild<QPushButton*>("browserInsert")) && insert->isEnabled(); }));
    screenshot("2-library");
    QTest::mouseClick(insert, Qt::LeftButton);

    // A flat script asks first; Convert, and the chooser proposes the script's name.
    QMessageBox* question = nullptr;
    ASSERT_TRUE(waitFor([&] { return (question = first->findChild<QMessageBox*>("convertToBundleAlert")); }));
    EXPECT_EQ(question->windowTitle(), "Convert to Project Bundle?");
    ASSERT_NE(button(*question, "Convert"), nullptr);
    answerNextChooser("plate");
    QTest::mouseClick(button(*question, "Convert"), Qt::LeftButton);

    // A window on plate.bmcad takes the flat file's place and frame and runs
    // the project once, without asking; the flat file's window closes.
    const fs::path bundle = folder_ / "plate.bmcad";
    const QRect frame = first->geometry();
    QPointer<DocumentWindow> flatWindow = first;
    DocumentWindow* second = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (DocumentWindow* window : application_->windows()) {
            if (window != first && window->state()->session()->fileURL()) second = window;
        }
        return second != nullptr;
    }));
    ASSERT_TRUE(waitFor([&] { return flatWindow.isNull(); }));
    EXPECT_EQ(application_->windows(), std::vector<DocumentWindow*>{second});
    EXPECT_EQ(second->geometry(), frame);
    EXPECT_EQ(proposedName_.section('.', 0, 0), "plate");
    EXPECT_EQ(fs::path(chooserFolder_.toStdString()), folder_);
    auto& session = *second->state()->session();
    EXPECT_EQ(fs::canonical(*session.fileURL()), fs::canonical(bundle));
    ASSERT_TRUE(ranAndMeshed(session));
    EXPECT_EQ(second->findChild<QMessageBox*>("consentAlert"), nullptr);
    ASSERT_EQ(session.runStatus(), WindowRunStatus::done)
        << session.statusText() << ": " << session.scriptExecutor()->lastError().value_or("");
    EXPECT_TRUE(fs::exists(bundle / "lib" / "standard" / "screw_boss.py"));
    const std::string converted = readFile(bundle / "main.py");
    EXPECT_NE(converted.find("body1 = cad.extrude("), std::string::npos) << converted;
    EXPECT_NE(converted.find("from lib.standard.screw_boss import screw_boss\n"), std::string::npos) << converted;
    EXPECT_NE(converted.find(" = screw_boss(cad)\n"), std::string::npos) << converted;
    EXPECT_NE(converted.find(" = cad.instance(part"), std::string::npos) << converted;
    EXPECT_EQ(readFile(flat).find("screw_boss"), std::string::npos) << "the flat file stays as it was";
    ASSERT_EQ(session.design()->bodies().allBodies().size(), 2u);
    second->activateWindow();
    UserPathWindowSteps::expectShownStateFollows(*second, "the library insert");
    screenshot("4-project");

    // Both bodies selected, Body ▸ Union.
    auto& scene = *session.sceneModel();
    scene.clearBodySelection();
    for (const auto& body : session.design()->bodies().allBodies()) scene.toggleBodySelection(body->name());
    ASSERT_TRUE(choose(*second, "body.boolean.union"));
    std::string unionName;
    ASSERT_TRUE(waitFor([&] {
        for (const auto& line : session.documentSession().commandLogger()->commands()) {
            if (line.find(" = cad.bool_union(") != std::string::npos) unionName = line.substr(0, line.find(" = "));
        }
        return !unionName.empty();
    }));
    ASSERT_TRUE(meshed(session));
    UserPathWindowSteps::expectShownStateFollows(*second, "the union");
    screenshot("5-union");

    // The union alone selected, Body ▸ Set Color…: Matte, Apply.
    scene.clearBodySelection();
    scene.toggleBodySelection(unionName);
    ASSERT_TRUE(choose(*second, "body.setColor"));
    QDialog* colour = nullptr;
    ASSERT_TRUE(waitFor([&] { return (colour = second->findChild<QDialog*>("colorSheet")) && colour->isVisible(); }));
    QAbstractButton* matte = button(*colour, "Matte");
    ASSERT_NE(matte, nullptr);
    QTest::mouseClick(matte, Qt::LeftButton);
    screenshot("6-colour");
    QTest::mouseClick(button(*colour, "Apply"), Qt::LeftButton);
    const std::string colourLine = "cad.set_color(" + unionName + ", \"#B3B8BF\", finish=\"matte\")";
    ASSERT_TRUE(waitFor([&] {
        const auto& lines = session.documentSession().commandLogger()->commands();
        return std::find(lines.begin(), lines.end(), colourLine) != lines.end();
    }));

    // File ▸ Save writes the project's script.
    ASSERT_TRUE(choose(*second, "file.save"));
    ASSERT_TRUE(waitFor([&] { return readFile(bundle / "main.py").find(colourLine) != std::string::npos; }));
    const std::string saved = readFile(bundle / "main.py");
    EXPECT_NE(saved.find(" = cad.bool_union("), std::string::npos) << saved;
    ASSERT_TRUE(meshed(session));
    const auto windowVolumes = bodyVolumes(session);
    ASSERT_TRUE(windowVolumes.contains(unionName));
    // The box and the boss overlap at most where they touch: the union holds at least the box.
    EXPECT_GT(windowVolumes.at(unionName), 1000 * 0.995);

    // With the union selected, Body ▸ Export to 3MF…: the chooser proposes
    // the union's name, the user types "out" beside the project.
    answerNextChooser("out", "7-export-chooser");
    ASSERT_TRUE(choose(*second, "body.export"));
    const fs::path exported = folder_ / "out.3mf";
    ASSERT_TRUE(waitFor([&] { return fs::exists(exported); }));
    EXPECT_EQ(proposedName_.toStdString(), unionName + ".3mf");
    EXPECT_EQ(second->findChild<QMessageBox*>("exportWarningAlert"), nullptr);
    EXPECT_EQ(second->findChild<QMessageBox*>("exportFailedAlert"), nullptr);
    const auto written = packageObjects(exported);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].name, unionName);
    EXPECT_EQ(written[0].edgeProblems, 0) << "one closed object";
    EXPECT_NEAR(written[0].volume, windowVolumes.at(unionName), windowVolumes.at(unionName) * 0.001);
    application_.reset();

    // The saved project rendered headless gives the window's bodies.
    bool sawUnion = false;
    for (const auto& [name, volume] : renderedVolumes(bundle, folder_ / "again.3mf")) {
        ASSERT_TRUE(windowVolumes.contains(name)) << name;
        EXPECT_NEAR(volume, windowVolumes.at(name), windowVolumes.at(name) * 0.005) << name;
        if (name != unionName) continue;
        // The window's export and the headless render of the saved project agree.
        EXPECT_NEAR(volume, written[0].volume, written[0].volume * 0.001);
        sawUnion = true;
    }
    EXPECT_TRUE(sawUnion);
}

}  // namespace project_user_path
