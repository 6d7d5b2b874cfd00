#include "BoundedFile.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr juce::int64 kLimit = 1 << 20;

// A folder of the test's own, removed after it.
struct ScratchFolder
{
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }

    // A file of zeros (holes, in fact, which cost no disk).
    juce::File withBytes (const char* name, juce::int64 size) const
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.create().wasOk());
        EXPECT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) size), 0);
        return file;
    }

    const juce::File folder = juce::File::createTempFile ("bounded");
};

TEST (BoundedFile, ReadsARegularFileWholeUpToTheLimit)
{
    const ScratchFolder scratch;
    const auto text = scratch.folder.getChildFile ("text.xml");
    const std::string utf8 = "<a>\xc3\xa9</a>";
    ASSERT_TRUE (text.replaceWithData (utf8.data(), utf8.size()));
    const auto link = scratch.folder.getChildFile ("link");
    ASSERT_EQ (::symlink (text.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

    for (const auto& file : { text, link })
    {
        const auto read = vt::readBoundedFile (file, kLimit);
        EXPECT_TRUE (read.ok()) << read.error;
        EXPECT_EQ (std::string (static_cast<const char*> (read.bytes.getData()), read.bytes.getSize()), utf8);
    }
    for (const auto size : { juce::int64 (0), kLimit })
    {
        const auto read = vt::readBoundedFile (scratch.withBytes ("sized", size), kLimit);
        EXPECT_TRUE (read.ok()) << read.error;
        EXPECT_EQ ((juce::int64) read.bytes.getSize(), size);
    }
}

// Each is refused at once, with a line naming it, and without reading on: a
// pipe without a writer would block the reader for ever, /dev/zero never ends,
// and a sparse gigabyte costs no disk but would cost a gigabyte of memory.
TEST (BoundedFile, RefusesWhatIsNoRegularFileOrTooLarge)
{
    const ScratchFolder scratch;
    const auto pipe = scratch.folder.getChildFile ("pipe");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto zeros = scratch.folder.getChildFile ("zeros");
    ASSERT_EQ (::symlink ("/dev/zero", zeros.getFullPathName().toRawUTF8()), 0);
    const auto gigabyte = scratch.withBytes ("gigabyte", 1 << 30);

    struct Case
    {
        juce::File file;
        juce::int64 limit;
        const char* error;
    };
    for (const auto& c : {
             Case{ pipe, kLimit, "not a regular file but a pipe, device or socket" },
             Case{ zeros, kLimit, "not a regular file but a pipe, device or socket" },
             Case{ scratch.folder, kLimit, "is a folder, not a file" },
             Case{ scratch.folder.getChildFile ("missing"), kLimit, "no such file" },
             Case{ scratch.folder.getChildFile ("missing/below"), kLimit, "no such file" },
             Case{ gigabyte, kLimit, "larger than 1 MiB" },
             Case{ scratch.withBytes ("just over", kLimit + 1), kLimit, "larger than 1 MiB" },
             Case{ scratch.withBytes ("over kibibytes", 2049), 2048, "larger than 2 KiB" },
             Case{ scratch.withBytes ("over bytes", 101), 100, "larger than 100 bytes" },
             // Its size says 0 while it holds more: what a file growing as it is read looks like.
             Case{ juce::File ("/proc/self/status"), kLimit, "changed while it was read" },
         })
    {
        const auto read = vt::readBoundedFile (c.file, c.limit);
        EXPECT_FALSE (read.ok());
        EXPECT_EQ (read.error, c.file.getFullPathName() + ": " + c.error);
        EXPECT_EQ (read.bytes.getSize(), 0u) << c.file.getFullPathName();
    }
}
} // namespace
