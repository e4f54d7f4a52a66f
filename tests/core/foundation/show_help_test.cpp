/*
 * Tests that help topics lead only to pages directly inside the help folder of the program folder,
 * and that showing help hands that page's URL to the opener exactly once. The fixture puts pages
 * inside, below and outside the help folder of a temporary home and installs a recording opener
 * whose answer each test chooses. For every topic, HelpPageUrl is checked first and ShowHelp
 * second.
 */
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QUrl>

#include <vector>

#include "core/foundation/show_help.h"
#include "support/temp_home.h"

namespace {

class ShowHelpTest : public TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        writeFile(homePath("help/index.htm"), "start");
        writeFile(homePath("help/config.htm"), "config");
        writeFile(homePath("secret.htm"), "outside the help folder");
        writeFile(homePath("help/sub/page.htm"), "below the help folder");
        // SetHelpOpener returns the opener it replaces, so TearDown can put it back and later
        // tests see the real one.
        previous_ = SetHelpOpener([this](const QUrl& url) {
            opened_.push_back(url);
            return openerResult_;
        });
    }
    void TearDown() override {
        SetHelpOpener(previous_);
        TempHomeTest::TearDown();
    }

    HelpOpener previous_;
    std::vector<QUrl> opened_;
    bool openerResult_ = true;
};

TEST_F(ShowHelpTest, TopicChoosesAPageOfTheHelpFolder) {
    // The link sits inside the help folder but points at secret.htm outside it, so following the
    // link would leave the folder.
    ASSERT_TRUE(QFile::link(homePath("secret.htm"), homePath("help/linked.htm")));
    struct Case {
        const char* topic;
        const char* page;  // under the program folder; empty: refused, nothing opens
    };
    const Case cases[] = {
        {"", "help/index.htm"},
        {"/", "help/index.htm"},
        {"/config.htm", "help/config.htm"},
        {"config.htm", "help/config.htm"},
        {"/missing.htm", "help/index.htm"},  // a missing page falls back to the start page
        {"/linked.htm", "help/index.htm"},   // so does a link leading out of the folder
        {"/../../etc/passwd", ""},
        {"/../secret.htm", ""},
        {"//etc/passwd", ""},
        {"/sub/page.htm", ""},
        {"/..", ""},
        {"/.", ""},
        {"/..\\secret.htm", ""},
        {"/config.htm\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.topic);
        opened_.clear();
        const QUrl url = HelpPageUrl(c.topic);
        // An empty page marks a refused topic: the URL is empty, ShowHelp returns false and the
        // opener is never called.
        if (*c.page == '\0') {
            EXPECT_TRUE(url.isEmpty()) << url.toString().toStdString();
            EXPECT_FALSE(ShowHelp(c.topic));
            EXPECT_TRUE(opened_.empty());
        } else {
            EXPECT_EQ(url, QUrl::fromLocalFile(homePath(c.page)));
            EXPECT_TRUE(ShowHelp(c.topic));
            ASSERT_EQ(opened_.size(), 1u);
            EXPECT_EQ(opened_[0], url);
        }
    }
}

TEST_F(ShowHelpTest, ReportsTheOpenersFailure) {
    openerResult_ = false;
    EXPECT_FALSE(ShowHelp("/config.htm"));
    // The opener is still called once; only its false answer becomes ShowHelp's result.
    EXPECT_EQ(opened_.size(), 1u);
}

// The pages shipped beside the test program, as the build copies them: every topic a window's Help button
// asks for has its own page, reached from the start page.
TEST_F(ShowHelpTest, EveryTopicIsShippedAndLinkedFromTheStartPage) {
    // With the variable removed, the help folder is looked up beside the test program, as the
    // assertion below requires.
    qunsetenv("VANDRELIX_HOME");
    const QString folder = QCoreApplication::applicationDirPath() + "/help/";
    ASSERT_EQ(HelpPageUrl(""), QUrl::fromLocalFile(folder + "index.htm"));
    QFile index(folder + "index.htm");
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    const QString start = QString::fromUtf8(index.readAll());
    for (const char* topic :
         {"/config.htm", "/language.htm", "/sensor.htm", "/reports.htm", "/export_values.htm"}) {
        SCOPED_TRACE(topic);
        // Dropping the leading slash turns "/config.htm" into config.htm, the relative name the
        // start page must link as href="config.htm".
        const QString page = QString(topic).mid(1);
        EXPECT_EQ(HelpPageUrl(topic), QUrl::fromLocalFile(folder + page));
        EXPECT_TRUE(start.contains("href=\"" + page + "\""));
    }
}

}  // namespace
