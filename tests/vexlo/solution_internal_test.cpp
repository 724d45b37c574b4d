// The project files of a copied example: the quote-aware tokenizer, the project names of
// a solution, the kit folder written into a CMake example, and a solution with its
// project files re-based onto the copy, read back with Python's ElementTree.

#include <gtest/gtest.h>

#include <QDir>
#include <QString>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "copy/solutionfiles.h"
#include "examplekit.h"
#include "support.h"

namespace {

using tqatest::ReadText;
using tqatest::TempDir;
using tqatest::WriteFile;

QString q(const std::string& s) { return QString::fromStdString(s); }

std::vector<std::string> tokens(std::string text, const char* first, const char* rest) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  std::vector<std::string> out;
  char* cursor = nullptr;
  for (char* t = nextQuotedToken(buffer.data(), first, &cursor); t != nullptr;
       t = nextQuotedToken(nullptr, rest, &cursor))
    out.emplace_back(t);
  return out;
}

TEST(NextQuotedToken, SplitsOutsideQuotesOnly) {
  struct Case {
    const char* text;
    const char* first;
    const char* rest;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"a b  c", " ", " ", {"a", "b", "c"}},
      {"\"x, y\", z", ", ", ", ", {"x, y", "z"}},
      {"Project(\"{G}\") = \"My, App\", \"A\\b.csproj\", \"{H}\"", "= ", ", ",
       {"Project(\"{G}\")", "My, App", "A\\b.csproj", "{H}"}},
      {"", " ", " ", {}},
      {"  lead", " ", " ", {"", "lead"}},  // a delimiter first ends an empty token
      {"\"unclosed, still one", ", ", ", ", {"unclosed, still one"}},
      {"\"\"", " ", " ", {""}},
      {"tail,,,", ",", ",", {"tail"}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens(c.text, c.first, c.rest), c.expected) << c.text;

  char* cursor = nullptr;
  EXPECT_EQ(nextQuotedToken(nullptr, " ", nullptr), nullptr);
  EXPECT_EQ(nextQuotedToken(nullptr, " ", &cursor), nullptr);  // no text yet
}

const char kGuid[] = "{FAE04EC0-301F-11D3-BF4B-00C04F79EFA8}";

std::string projectLine(const std::string& name, const std::string& path, bool guid = true) {
  std::string line = std::string("Project(\"") + kGuid + "\") = \"" + name + "\", \"" + path + "\"";
  if (guid) line += ", \"{6B1B7C1E-2F4A-4C58-9D0E-3A1F5C2B7D11}\"";
  return line;
}

TEST(SolutionProjectNames, ProjectEntriesWithAFourthToken) {
  TempDir dir;
  const std::string longName(3000, 'n');  // beyond any fixed line buffer
  WriteFile(dir.file("dotnet.sln"),
            "\r\nMicrosoft Visual Studio Solution File, Format Version 12.00\r\n" +
                projectLine("My, App  Two", "My App\\My.csproj") + "\r\nEndProject\r\n" +
                projectLine("NoGuid", "NoGuid\\NoGuid.csproj", false) + "\r\n" + projectLine(longName, "L\\L.csproj") +
                "\nProjectX(\"{1}\") = \"Other\", \"o\", \"{2}\"\n" + projectLine("Last", "Last\\Last.csproj"));
  EXPECT_EQ(solutionProjectNames(q(dir.path())), (QStringList{"My, App  Two", q(longName), "Last"}));
  EXPECT_TRUE(solutionProjectNames(q(dir.file("missing"))).isEmpty());
}

TEST(ReplaceSdkDirectory, EveryPlaceholderAndNothingElse) {
  TempDir dir;
  const std::string placeholder = "#set(VOLQSDKDIR \"@VEXLO_VOLQSDKDIR@\")";
  const std::string file = dir.file("CMakeLists.txt");
  WriteFile(file, "a\r\n" + placeholder + "\r\n  " + placeholder + "x\n" + placeholder.substr(1) + "\n");
  ASSERT_TRUE(replaceSdkDirectory(q(file), "/opt/my kit/./sub/.."));
  const std::string setting = "set(VOLQSDKDIR \"/opt/my kit/\")";
  EXPECT_EQ(ReadText(file), "a\r\n" + setting + "\r\n  " + setting + "x\n" + placeholder.substr(1) + "\n");

  WriteFile(file, "nothing here\n");
  ASSERT_TRUE(replaceSdkDirectory(q(file), "/k"));
  EXPECT_EQ(ReadText(file), "nothing here\n");

  EXPECT_FALSE(replaceSdkDirectory(q(dir.file("none.txt")), "/k"));
  EXPECT_FALSE(tqatest::Exists(dir.file("none.txt")));
}

// The files below a folder, each with its bytes: what a failed rewrite must leave as it was.
std::vector<std::pair<std::string, std::string>> contents(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> all;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.is_regular_file()) all.emplace_back(e.path().string(), ReadText(e.path().string()));
  std::sort(all.begin(), all.end());
  return all;
}

TEST(ReplaceSdkDirectory, AWriteThatFallsShortLeavesTheFileAsCopied) {
  // The kit folder is longer than the placeholder, so the rewritten file outgrows a limit
  // the copied one fits in.
  TempDir dir;
  const std::string file = dir.file("CMakeLists.txt");
  WriteFile(file, "project(x)\n#set(VOLQSDKDIR \"@VEXLO_VOLQSDKDIR@\")\n");
  const auto before = contents(dir.path());
  QString failure;
  bool replaced;
  {
    tqatest::FileSizeLimit limit(std::filesystem::file_size(file));
    replaced = replaceSdkDirectory(q(file), q("/opt/a kit folder longer than the placeholder it replaces"), &failure);
  }
  EXPECT_FALSE(replaced);
  EXPECT_EQ(contents(dir.path()), before);  // and no file left beside it
  EXPECT_TRUE(failure.startsWith("Could not write " + q(file))) << failure.toStdString();
  failure.clear();
  EXPECT_FALSE(replaceSdkDirectory(q(dir.file("none.txt")), "/k", &failure));
  EXPECT_TRUE(failure.startsWith("Could not read " + q(dir.file("none.txt")))) << failure.toStdString();
}

// Each element of a project file as ElementTree reads it, one line per element below the
// root: its path of tags, its attributes and its text.
std::string elementTree(const std::string& path) {
  return tqatest::Python(R"(
import sys, xml.etree.ElementTree as ET
ns = '{http://schemas.microsoft.com/developer/msbuild/2003}'
def walk(e, path):
    for c in e:
        tag = c.tag.replace(ns, '')
        p = path + '/' + tag
        attrs = ''.join(' %s=%s' % kv for kv in c.attrib.items())
        text = (c.text or '').strip()
        print(p + attrs + ('' if not text else ' "' + text + '"'))
        walk(c, p)
walk(ET.parse(sys.argv[1]).getroot(), '')
)",
                         {path});
}

// A kit with its examples directly in it, the layout the .NET projects are written for:
// <kit>/examples with a solution and its projects, and the wrapper's sources in
// <kit>/dotnet.
struct Kit {
  TempDir dir;
  std::string kit = dir.file("kit");
  std::string examples = kit + "/examples";
  std::string copy = dir.file("copy");

  void write(const std::string& relative, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(relative).is_absolute()
                                            ? std::filesystem::path(relative).parent_path()
                                            : std::filesystem::path(examples + "/" + relative).parent_path());
    WriteFile(examples + "/" + relative, text);
  }
  // The copy worker's share: the solution's files in place, as the rewrite finds them.
  void copyExample() { std::filesystem::copy(examples, copy, std::filesystem::copy_options::recursive); }
};

const char kProject[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Project ToolsVersion="15.0" xmlns="http://schemas.microsoft.com/developer/msbuild/2003">
  <PropertyGroup>
    <OutputPath Condition="x">..\..\bin\</OutputPath>
    <BaseIntermediateOutputPath>obj\</BaseIntermediateOutputPath>
    <OutputPath>second</OutputPath>
  </PropertyGroup>
  <PropertyGroup Condition=" '$(Configuration)|$(Platform)' == 'Release|AnyCPU' ">
    <OutputPath>r</OutputPath>
  </PropertyGroup>
  <PropertyGroup Condition="'$(Configuration)' == 'Debug'">
    <OutputPath>d</OutputPath>
  </PropertyGroup>
  <PropertyGroup Condition="Debug and Release">
    <OutputPath>both</OutputPath>
  </PropertyGroup>
  <ItemGroup>
    <Reference Include="..\..\bin\x.dll"><HintPath>..\y</HintPath></Reference>
    <ProjectReference Include="..\Other\Other.csproj" />
    <Content Include="..\far.txt" />
    <Compile Include="Sub\Helper.cs"><Link>Old\Helper.cs</Link></Compile>
    <Compile Include="Main.cs" />
    <Compile Include="..\..\dotnet\src\Wrap.cs" />
    <None Include="..\Shared\Common.cs"><Link>Common.cs</Link></None>
    <Compile NoInclude="Main.cs" />
  </ItemGroup>
  <Target Name="First">
    <Copy SourceFiles="..\..\bin\a.dll;..\..\bin\b.dll" DestinationFolder="out" />
    <Copy DestinationFolder="none" />
  </Target>
  <Target Name="Second">
    <Copy SourceFiles="..\..\bin\c.dll" DestinationFolder="out" />
  </Target>
</Project>
)";

TEST(RewriteSolution, SolutionLinesEndInCrLf) {
  Kit k;
  const std::string sln = "\xEF\xBB\xBFMicrosoft Visual Studio Solution File\n" + projectLine("App", "App\\App.csproj") +
                          "\r\nEndProject\r\n\n  a line\rwith a carriage return\nlast";
  k.write("dotnet.sln", sln);
  k.write("App/App.csproj", kProject);
  k.copyExample();
  ASSERT_TRUE(rewriteSolution(q(k.examples + "/dotnet.sln"), q(k.copy), false));
  EXPECT_EQ(ReadText(k.copy + "/dotnet.sln"), "\xEF\xBB\xBFMicrosoft Visual Studio Solution File\r\n" +
                                                  projectLine("App", "App\\App.csproj") +
                                                  "\r\nEndProject\r\n\r\n  a line\r\nlast\r\n");

  EXPECT_FALSE(rewriteSolution(q(k.examples + "/missing.sln"), q(k.copy), false));
  EXPECT_FALSE(tqatest::Exists(k.copy + "/missing.sln"));
  EXPECT_FALSE(rewriteSolution(q(k.examples + "/dotnet.sln"), q(k.dir.file("no/such/folder")), false));
}

TEST(RewriteSolution, ProjectFilesRebasedOntoTheCopy) {
  for (bool wrapper : {false, true}) {
    SCOPED_TRACE(wrapper ? "with the wrapper" : "without the wrapper");
    Kit k;
    k.write("dotnet.sln", projectLine("App", "App\\App.csproj") + "\r\n");
    k.write("App/App.csproj", kProject);
    k.copyExample();
    ASSERT_TRUE(rewriteSolution(q(k.examples + "/dotnet.sln"), q(k.copy), wrapper));
    const std::string kit = k.kit;
    const std::string expected =
        std::string("/PropertyGroup\n"
                    "/PropertyGroup/OutputPath \"..\\bin\"\n"
                    "/PropertyGroup Condition= '$(Configuration)|$(Platform)' == 'Release|AnyCPU' \n"
                    "/PropertyGroup/OutputPath \"..\\bin\\Release\"\n"
                    "/PropertyGroup Condition='$(Configuration)' == 'Debug'\n"
                    "/PropertyGroup/OutputPath \"..\\bin\\Debug\"\n"
                    "/PropertyGroup Condition=Debug and Release\n"
                    "/PropertyGroup/OutputPath \"..\\bin\\Release\"\n"
                    "/ItemGroup\n"
                    "/ItemGroup/Reference Include=..\\..\\bin\\x.dll\n"
                    "/ItemGroup/Reference/HintPath \"..\\y\"\n"
                    "/ItemGroup/ProjectReference Include=..\\Other\\Other.csproj\n"
                    "/ItemGroup/Content Include=..\\far.txt\n"
                    "/ItemGroup/Compile Include=Sub/Helper.cs\n"
                    "/ItemGroup/Compile Include=Main.cs\n") +
        (wrapper ? "/ItemGroup/Compile Include=../dotnet/src/Wrap.cs\n"
                 : "/ItemGroup/Compile Include=" + kit + "/dotnet/src/Wrap.cs\n") +
        "/ItemGroup/Compile/Link \"Wrap.cs\"\n"
        // Beside the project in the example, not in the wrapper: the kit's file either way.
        "/ItemGroup/None Include=" + kit + "/examples/Shared/Common.cs\n"
        "/ItemGroup/None/Link \"Common.cs\"\n" +
        "/ItemGroup/Compile NoInclude=Main.cs\n"
        "/Target Name=First\n" +
        // A semicolon list is one path: its second ".." climbs out of "a.dll;..".
        (wrapper ? "/Target/Copy SourceFiles=../bin/bin/b.dll DestinationFolder=out\n"
                 : "/Target/Copy SourceFiles=" + kit + "/bin/bin/b.dll DestinationFolder=out\n") +
        "/Target/Copy DestinationFolder=none\n"
        "/Target Name=Second\n"
        "/Target/Copy SourceFiles=..\\..\\bin\\c.dll DestinationFolder=out\n";
    EXPECT_EQ(elementTree(k.copy + "/App/App.csproj"), expected);
    // The source project is read, never written.
    EXPECT_EQ(ReadText(k.examples + "/App/App.csproj"), kProject);
  }
}

TEST(RewriteSolution, ProjectsOutsideTheCopyAreLeftAlone) {
  Kit k;
  const std::string outside = k.dir.file("outside.csproj");
  WriteFile(outside, kProject);
  k.write("dotnet.sln", projectLine("Up", "..\\..\\outside.csproj") + "\r\n" + projectLine("Abs", outside) + "\r\n" +
                            projectLine("Sub", "Sub\\..\\..\\x.csproj") + "\r\n" +
                            projectLine("Broken", "Broken\\Broken.csproj") + "\r\n");
  k.write("Broken/Broken.csproj", "<Project><Unclosed></Project>");
  k.copyExample();
  ASSERT_TRUE(rewriteSolution(q(k.examples + "/dotnet.sln"), q(k.copy), false));
  EXPECT_EQ(ReadText(outside), kProject);
  EXPECT_FALSE(tqatest::Exists(k.dir.file("x.csproj")));
  EXPECT_FALSE(tqatest::Exists(k.dir.file("copy/x.csproj")));
  EXPECT_EQ(ReadText(k.copy + "/Broken/Broken.csproj"), "<Project><Unclosed></Project>");
}

TEST(RewriteSolution, WritesThatFallShortFailAndLeaveTheCopy) {
  // Each case runs the rewrite under a file-size limit that the copied file named in it
  // fits in and its rewritten form does not: the solution (whose LF line ends become
  // CR LF), or the first of two projects (whose outside items become paths in the kit).
  std::string big = "<Project><ItemGroup>\n";
  for (int i = 0; i < 40; ++i) big += "<Compile Include=\"..\\Far\\F" + std::to_string(i) + ".cs\" />\n";
  big += "</ItemGroup></Project>\n";
  const std::string small = "<Project><PropertyGroup><OutputPath>x</OutputPath></PropertyGroup></Project>";
  struct Case {
    const char* what;
    std::string solutionTail;  // after the two project lines
    const char* limitedBy;     // the copied file whose size is the limit
    const char* named;         // the file the failure names
    bool smallRewritten;
  } cases[] = {
      {"the solution", std::string(1500, '\n'), "dotnet.sln", "dotnet.sln", false},
      {"a project", "\r\n", "Big/Big.csproj", "Big/Big.csproj", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Kit k;
    k.write("dotnet.sln", projectLine("Big", "Big\\Big.csproj") + "\r\n" + projectLine("Small", "Small\\Small.csproj") +
                              c.solutionTail);
    k.write("Big/Big.csproj", big);
    k.write("Small/Small.csproj", small);
    k.copyExample();
    const auto before = contents(k.copy);
    QString failure;
    bool rewritten;
    {
      tqatest::FileSizeLimit limit(std::filesystem::file_size(k.copy + "/" + c.limitedBy));
      rewritten = rewriteSolution(q(k.examples + "/dotnet.sln"), q(k.copy), false, &failure);
    }
    EXPECT_FALSE(rewritten);
    EXPECT_TRUE(failure.startsWith("Could not write " + q(k.copy + "/" + c.named))) << failure.toStdString();
    auto after = contents(k.copy);
    ASSERT_EQ(after.size(), before.size());  // no file left beside the one that failed
    for (size_t i = 0; i < after.size(); ++i) {
      SCOPED_TRACE(after[i].first);
      EXPECT_EQ(after[i].first, before[i].first);
      const bool rewritten = c.smallRewritten && after[i].first == k.copy + "/Small/Small.csproj";
      EXPECT_EQ(after[i].second == before[i].second, !rewritten);
    }
  }
}

}  // namespace
