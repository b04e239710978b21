// paths_test.cc: taking paths apart by the host's separators, and the list's
// temporary name.
#include "paths.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace {

// Runs tables of path strings through the path helpers and compares each result with literal text.
// Where the hosts disagree a row carries both answers, and WINDOWS_HOST picks the column for the
// machine the test runs on, so one run checks one column. Splitting comes first, then the closing
// separator, the tidied form, the temporary name beside a list, and the form shown to the user.
TEST(Paths, DirectoryOfProgramPath) {
  // On POSIX only '/' separates; on Windows '\\' and '/' both do.
  struct Case {
    const char* path;
    const char* posix_dir;  // nullptr: no directory part
    const char* windows_dir;
  } cases[] = {
      {"/usr/local/bin/quorvex", "/usr/local/bin", "/usr/local/bin"},
      {"bin/quorvex", "bin", "bin"},
      {"./quorvex", ".", "."},
      {"/quorvex", "/", "/"},
      {"quorvex", nullptr, nullptr},
      {"D:\\TOOLS\\QUORVEX.EXE", nullptr, "D:\\TOOLS"},
      {"d:\\tools\\quorvex.exe", nullptr, "d:\\tools"},
      {"QUORVEX.EXE", nullptr, nullptr},
      // "D:" names drive D's current directory.
      {"D:\\QUORVEX.EXE", nullptr, "D:"},
      {"\\QUORVEX.EXE", nullptr, "\\"},
      {"C:/fido\\bin/quorvex.exe", "C:/fido\\bin", "C:/fido\\bin"},
      {"C:\\fido/bin\\quorvex.exe", "C:\\fido", "C:\\fido/bin"},
  };
  for (const Case& c : cases) {
    const char* expected = WINDOWS_HOST ? c.windows_dir : c.posix_dir;
    char dir[256];
    bool found = directory_of(c.path, dir, sizeof dir);
    EXPECT_EQ(found, expected != nullptr) << c.path;
    // A wrong result is already reported above. Both conditions are needed here, since a null
    // expectation has no text to compare and dir holds no answer when nothing was found.
    if (found && expected) {
      EXPECT_STREQ(dir, expected);
    }
  }
}

// The directory to ask about or enter for a file: the root's and a drive
// root's separator stay, so that "D:\x" is not looked for in drive D's
// current directory.
TEST(Paths, DirectoryPartAndFileName) {
  // Here a path without a separator answers ".", where directory_of reports that there is none. A
  // separator at the end leaves an empty file name: "/a/b/" splits into "/a/b" and "".
  struct Case {
    const char* path;
    const char* posix_dir;
    const char* posix_name;
    const char* windows_dir;
    const char* windows_name;
  } cases[] = {
      {"lists/up.lst", "lists", "up.lst", "lists", "up.lst"},
      {"up.lst", ".", "up.lst", ".", "up.lst"},
      {"/up.lst", "/", "up.lst", "/", "up.lst"},
      {"/a/b/", "/a/b", "", "/a/b", ""},
      {"lists\\up.lst", ".", "lists\\up.lst", "lists", "up.lst"},
      {"D:\\up.lst", ".", "D:\\up.lst", "D:\\", "up.lst"},
      {"D:\\LISTS\\UP.LST", ".", "D:\\LISTS\\UP.LST", "D:\\LISTS", "UP.LST"},
      {"D:/up.lst", "D:/", "up.lst", "D:/", "up.lst"},
      {"\\up.lst", ".", "\\up.lst", "\\", "up.lst"},
      {"a/b\\c", "a", "b\\c", "a/b", "c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(directory_part(c.path), WINDOWS_HOST ? c.windows_dir : c.posix_dir);
    EXPECT_EQ(file_name(c.path), WINDOWS_HOST ? c.windows_name : c.posix_name);
  }
}

// A separator is added only if the text does not end in one. Empty text becomes the separator
// alone, which names the root and not the current directory.
TEST(Paths, AsDirectoryEndsInASeparator) {
  const std::string sep(1, DIRECTORY_SEPARATOR);
  EXPECT_EQ(as_directory("netmail"), "netmail" + sep);
  EXPECT_EQ(as_directory("netmail/"), "netmail/");
  EXPECT_EQ(as_directory(""), sep);
  EXPECT_EQ(as_directory("net\\"), WINDOWS_HOST ? "net\\" : "net\\" + sep);
}

// A ".." takes away the name before it. In "a/../../b" the first removes "a" and the second finds
// nothing left, so it stays: "../b". At the root it is dropped instead.
TEST(Paths, NormalisePath) {
  const std::string sep(1, DIRECTORY_SEPARATOR);
  struct Case {
    const char* path;
    std::string normal;  // with '/' for the host's separator
  } cases[] = {
      {"a/./b//c", "a/b/c"},
      {"a/x/../b", "a/b"},
      {"../a", "../a"},
      {"a/../../b", "../b"},
      {"/../a", "/a"},
      {"./", ""},
  };
  for (const Case& c : cases) {
    std::string expected = c.normal;
    for (char& ch : expected)
      if (ch == '/') ch = DIRECTORY_SEPARATOR;
    EXPECT_EQ(normalise_path(c.path), expected) << c.path;
  }
}

// The cut is at the first '.' of the last name, so "up.link.txt" gives "up.$$$". A '\\' ends the
// search on either host, which keeps the dot of "FIDO.NET" out of it.
TEST(TempPath, ExtensionReplaced) {
  struct Case {
    const char* list;
    const char* temp;
  } cases[] = {
      {"lists/uplink.lst", "lists/uplink.$$$"},
      {"lists/uplink", "lists/uplink.$$$"},
      {"fido.net/lists/uplink", "fido.net/lists/uplink.$$$"},
      {"lists/up.link.txt", "lists/up.$$$"},
      {"uplink.lst", "uplink.$$$"},
      {"D:\\FIDO.NET\\LISTS\\UPLINK", "D:\\FIDO.NET\\LISTS\\UPLINK.$$$"},
      {"/abs/.hidden", "/abs/.$$$"},
  };
  for (const Case& c : cases) {
    char temp[TEMP_PATH_CAPACITY];
    ASSERT_TRUE(make_temp_path(c.list, temp)) << c.list;
    EXPECT_STREQ(temp, c.temp);
  }
  // A list path of 255 characters without a '.' still has room.
  std::string longest(255, 'a');
  // Needs 260 bytes: 255 characters, the four of ".$$$" and the zero byte.
  char temp[TEMP_PATH_CAPACITY];
  ASSERT_TRUE(make_temp_path(longest.c_str(), temp));
  EXPECT_EQ(std::string(temp), longest + ".$$$");
}

TEST(ShownPath, ControlCharactersEscaped) {
  EXPECT_EQ(shown_path("netmail/12.msg"), WINDOWS_HOST ? "netmail\\12.msg" : "netmail/12.msg");
  EXPECT_EQ(shown_path("C:/fido\\lists/a.lst"),
            WINDOWS_HOST ? "C:\\fido\\lists\\a.lst" : "C:/fido\\lists/a.lst");
  // Escaping the newline keeps a file name on one line of output, where it could otherwise pass
  // for a message of its own.
  EXPECT_EQ(shown_path("12\nConverted x\r\t\x1b[2J\x7f.msg"),
            "12\\x0aConverted x\\x0d\\x09\\x1b[2J\\x7f.msg");
  // Bytes from 0x80 up pass unchanged, so UTF-8 names stay readable.
  EXPECT_EQ(shown_path("D:\\fido\\\xc3\xa4.lst"), "D:\\fido\\\xc3\xa4.lst");
}

}  // namespace
