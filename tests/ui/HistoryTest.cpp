// The URL bar's history: what is typed and opened comes back newest first in the drop-down
// and in the completion list, without passwords, at most 20, and again in the next viewer.
// Ctrl+L takes the user to the field; F5 opens the current address again.
#include "UiTestSupport.h"

#include "app/settings/AddressHistory.h"
#include "app/settings/RegistryKey.h"
#include "ui/CommandIds.h"
#include "ui/MarrowglenView.h"
#include "ui/UrlBar.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace uitest;

namespace {

const std::map<std::string, std::string> kFiles = {{"readme.txt", "hello"}};

class History : public ::testing::Test {
protected:
    void SetUp() override { AddressHistory::clear(); }
    void TearDown() override { AddressHistory::clear(); }

    // Types the address into the field and presses Enter, as a user does.
    static bool typeAndOpen(Viewer& viewer, const QString& typed) {
        QLineEdit* edit = viewer.frame->urlBar().edit();
        edit->clear();
        QTest::keyClicks(edit, typed);
        QTest::keyClick(edit, Qt::Key_Return);
        return waitFor([&] {
            return viewer.jobsIdle() && viewer.frame->view().itemCount() > 0 &&
                   viewer.source.lastAddress() == typed.toStdString() &&
                   viewer.frame->urlBar().history().value(0).toStdString() ==
                       AddressHistory::withoutCredentials(typed.toStdString());
        });
    }

    SettingsScope scope;
};

TEST_F(History, NewestFirstWithoutPasswordsAndKeptForTheNextViewer) {
    {
        Viewer viewer(makeZip(kFiles));
        ASSERT_TRUE(typeAndOpen(viewer, "http://127.0.0.1/one.zip"));
        ASSERT_TRUE(typeAndOpen(viewer, "ftp://joe:s3cret@127.0.0.1/two.zip"));
        ASSERT_TRUE(typeAndOpen(viewer, "http://127.0.0.1/one.zip")); // moves to the front
        EXPECT_EQ(viewer.frame->urlBar().history(),
                  QStringList({"http://127.0.0.1/one.zip", "ftp://127.0.0.1/two.zip"}));
    }
    const std::string file = mgtest::readFile(RegistryKey::storeFileFor(RegistryRoot::CurrentUser));
    EXPECT_EQ(file.find("s3cret"), std::string::npos) << file;
    EXPECT_EQ(file.find("joe"), std::string::npos) << file;

    Viewer next(makeZip(kFiles));
    EXPECT_EQ(next.frame->urlBar().history(),
              QStringList({"http://127.0.0.1/one.zip", "ftp://127.0.0.1/two.zip"}));
}

TEST_F(History, TwentyAddressesAtMost) {
    for (int i = 1; i <= 25; ++i)
        AddressHistory::remember("http://127.0.0.1/old" + std::to_string(i) + ".zip");
    Viewer viewer(makeZip(kFiles));
    ASSERT_EQ(viewer.frame->urlBar().history().size(), 20);
    ASSERT_TRUE(typeAndOpen(viewer, "http://127.0.0.1/new.zip"));
    const QStringList shown = viewer.frame->urlBar().history();
    ASSERT_EQ(shown.size(), 20);
    EXPECT_EQ(shown.first(), "http://127.0.0.1/new.zip");
    EXPECT_EQ(shown.at(1), "http://127.0.0.1/old25.zip");
    EXPECT_EQ(shown.last(), "http://127.0.0.1/old7.zip"); // old6 fell out
    EXPECT_EQ(AddressHistory::load().size(), 20u);
}

TEST_F(History, TypingCompletesAndPickingFromTheDropDownOpens) {
    AddressHistory::remember("http://127.0.0.1/reports/2023.zip");
    AddressHistory::remember("http://127.0.0.1/photos.zip");
    Viewer viewer(makeZip(kFiles));
    CUrlBar& bar = viewer.frame->urlBar();
    QTest::keyClicks(bar.edit(), "REPO");
    EXPECT_EQ(bar.completer()->completionCount(), 1);
    EXPECT_EQ(bar.completer()->currentCompletion(), "http://127.0.0.1/reports/2023.zip");

    // A choice from the drop-down opens once, as Enter does.
    bar.combo()->setCurrentIndex(1);
    emit bar.combo()->activated(1);
    ASSERT_TRUE(waitFor([&] {
        return viewer.jobsIdle() && viewer.frame->view().itemCount() > 0 &&
               viewer.source.lastAddress() == "http://127.0.0.1/reports/2023.zip";
    }));
    EXPECT_EQ(bar.history().first(), "http://127.0.0.1/reports/2023.zip");
}

TEST_F(History, CtrlLSelectsTheFieldAndF5OpensAgain) {
    Viewer viewer(makeZip(kFiles));
    CMainFrame& frame = *viewer.frame;
    frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    ASSERT_TRUE(typeAndOpen(viewer, "http://127.0.0.1/archive.zip"));
    frame.view().setFocus();
    QTest::keyClick(&frame, Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(frame.urlBar().edit()->hasFocus());
    EXPECT_EQ(frame.urlBar().edit()->selectedText(), "http://127.0.0.1/archive.zip");

    viewer.doc.closeArchive();
    ASSERT_TRUE(waitFor([&] { return frame.view().itemCount() == 0 && viewer.jobsIdle(); }));
    frame.urlBar().edit()->setText("something else typed");
    QTest::keyClick(&frame, Qt::Key_F5);
    ASSERT_TRUE(waitFor([&] { return viewer.jobsIdle() && frame.view().itemCount() > 0; }));
    EXPECT_EQ(viewer.source.lastAddress(), "http://127.0.0.1/archive.zip");
}

} // namespace
