// The layers of the source tree point down only: a file may include its own
// folder and the folders below it, never one above. (The build enforces the
// same through what each library links and its layer's include folder, which
// holds that layer alone (layer_includes.cmake shows a step up through ".."
// refused); this test names the offending line, and refuses every "..".)
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace {

// Each folder with the folders it may include besides itself.
const std::map<QString, std::set<QString>>& below()
{
    static const std::map<QString, std::set<QString>> b = {
        {"platform", {}},
        {"backends", {"platform"}},
        {"song", {"platform"}},
        {"framework", {"platform"}},
        {"scorelayout", {"song", "platform"}},
        {"songui", {"song", "framework", "platform"}},
        {"composer", {"songui", "song", "framework", "platform"}},
        {"synth", {"composer", "songui", "song", "framework", "platform"}},
        {"recording", {"composer", "songui", "song", "framework", "platform"}},
        {"score", {"composer", "scorelayout", "songui", "song", "framework", "platform"}},
        {"tutorial", {"score", "recording", "synth", "composer", "scorelayout", "songui", "song", "framework", "platform"}},
        {"app", {"tutorial", "score", "recording", "synth", "composer", "scorelayout", "songui", "song", "framework",
                 "platform", "backends"}},
    };
    return b;
}

// Every include line of a file: its line number and the path between the
// quotes or angle brackets.
std::vector<std::pair<int, QString>> includesOf(QFile& f)
{
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*[\"<]([^\">]+)[\">]"));
    std::vector<std::pair<int, QString>> out;
    int line = 0;
    while (!f.atEnd()) {
        ++line;
        const auto m = include.match(QString::fromUtf8(f.readLine()));
        if (m.hasMatch()) out.emplace_back(line, m.captured(1));
    }
    return out;
}

// The folders of srcDir an include can reach, its path resolved both ways
// the compiler tries: from the includer's own folder, and through the layer
// link of its first folder (which stands for that folder of srcDir). So
// "song/../composer/commands.h" reaches composer, "../score/x.h" score,
// "./framework/x.h" framework and "song/../../src/songui/x.h" songui. A way
// that leaves srcDir or names a file of srcDir itself reaches no folder.
std::set<QString> reachedFolders(const QString& srcDir, const QString& ownFolder, const QString& path)
{
    std::set<QString> out;
    for (const QString& base : {srcDir + '/' + ownFolder, srcDir}) {
        const QString rel = QDir(srcDir).relativeFilePath(QDir::cleanPath(base + '/' + path));
        if (!rel.startsWith(QLatin1String("../")) && rel.contains('/')) out.insert(rel.section('/', 0, 0));
    }
    return out;
}

bool stepsUp(const QString& path) { return path.split('/').contains(QStringLiteral("..")); }

// "folder/file.h:12 includes other/" for every include that points up, in
// every form: "other/x.h", <other/x.h>, "../other/x.h", "./other/x.h",
// "own/../other/x.h"; and "folder/file.h:12 steps up with .." for every
// include whose path holds a "..", wherever it leads.
QStringList includeFaults(const QString& srcDir)
{
    QStringList out;
    QDirIterator it(srcDir, {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(srcDir).relativeFilePath(path);
        const QString folder = rel.section('/', 0, 0);
        const auto allowed = below().find(folder);
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
            out << rel + QStringLiteral(": unreadable");
            continue;
        }
        for (const auto& [line, included] : includesOf(f)) {
            if (stepsUp(included)) out << QStringLiteral("%1:%2 steps up with ..").arg(rel).arg(line);
            for (const QString& target : reachedFolders(srcDir, folder, included)) {
                if (target == folder || !below().count(target)) continue;   // its own, or not ours (<sys/stat.h>)
                if (allowed == below().end() || !allowed->second.count(target))
                    out << QStringLiteral("%1:%2 includes %3/").arg(rel).arg(line).arg(target);
            }
        }
    }
    return out;
}

TEST(Layering, NoFileIncludesAFolderAboveItsOwn)
{
    const QString src = QStringLiteral(MELVORA_SOURCE_DIR "/src");
    ASSERT_TRUE(QDir(src).exists());
    EXPECT_EQ(includeFaults(src).join('\n').toStdString(), "");
}

// The tests and benchmarks name their headers through their include folders
// too: a ".." path would reach past them.
TEST(Layering, NoIncludeInTheTreeStepsUp)
{
    QStringList found;
    for (const char* top : {"src", "tests", "bench"}) {
        const QString dir = QStringLiteral(MELVORA_SOURCE_DIR "/") + QLatin1String(top);
        ASSERT_TRUE(QDir(dir).exists()) << top;
        QDirIterator it(dir, {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text)) << f.fileName().toStdString();
            for (const auto& [line, included] : includesOf(f))
                if (stepsUp(included)) found << QStringLiteral("%1:%2 %3").arg(f.fileName()).arg(line).arg(included);
        }
    }
    EXPECT_EQ(found.join('\n').toStdString(), "");
}

TEST(Layering, AnUpwardIncludeIsFoundInEveryForm)
{
    QTemporaryDir dir;
    const QString src = dir.filePath("src");
    ASSERT_TRUE(QDir(src).mkpath("song"));
    QFile f(src + "/song/model.cpp");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#include \"song/songstate.h\"\n"
            "#include \"platform/basic.h\"\n"
            "#include <sys/stat.h>\n"
            "#include <gtest/gtest.h>\n"
            "#include \"songui/setupwindow.h\"\n"
            "#include <composer/menuholder.h>\n"
            "#include \"../score/scorewindow.h\"\n"
            "  #  include \"./framework/tooltip.h\"\n"
            "#include \"../../tutorial/wizard.h\"\n"
            "#include \"../song/songfile.h\"\n"
            "#include <platform/clock.h>\n"
            "#include \"song/../composer/commands.h\"\n"
            "#include <song/./../../src/songui/tipwindow.h>\n"
            "#include \"song/../platform/basic.h\"\n"
            "#include \"localfile.h\"\n");
    f.close();
    EXPECT_EQ(includeFaults(src),
              (QStringList{"song/model.cpp:5 includes songui/", "song/model.cpp:6 includes composer/",
                           "song/model.cpp:7 steps up with ..", "song/model.cpp:7 includes score/",
                           "song/model.cpp:8 includes framework/",
                           "song/model.cpp:9 steps up with ..",            // leaves the tree: no layer
                           "song/model.cpp:10 steps up with ..",
                           "song/model.cpp:12 steps up with ..", "song/model.cpp:12 includes composer/",
                           "song/model.cpp:13 steps up with ..", "song/model.cpp:13 includes songui/",
                           "song/model.cpp:14 steps up with .."}));
}

} // namespace
