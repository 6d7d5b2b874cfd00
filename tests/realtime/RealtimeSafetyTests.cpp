// processBlock must never allocate or take a lock. This executable replaces the
// global allocation functions and interposes the pthread mutex calls, counting
// every call made on a thread while it is inside processBlock.

#include "HostSupport.h"
#include "SoundFileWriting.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <thread>

namespace
{
thread_local bool insideProcessBlock = false;
std::atomic<int> allocations{ 0 };
std::atomic<int> locks{ 0 };

void noteAllocation() noexcept
{
    if (insideProcessBlock)
        ++allocations;
}

// The size is raised from 0 to 1 so throwing new still gets a distinct non-null block, and a
// failed malloc throws as throwing new must. Outside sanitizer builds std::malloc is the counting
// malloc defined below, so one guarded new is counted twice.
void* allocate (std::size_t size)
{
    noteAllocation();
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up. For
// example, size 10 at alignment 16 gives (10 + 15) / 16 * 16 = 16. The alignment is raised to at
// least sizeof (void*).
void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    const auto align = std::max ((std::size_t) alignment, sizeof (void*));
    if (auto* p = std::aligned_alloc (align, (size + align - 1) / align * align))
        return p;
    throw std::bad_alloc();
}

// The guard sets the flag for the current thread only, and its destructor clears it outright
// rather than restoring an earlier value.
struct ScopedProcessBlockGuard
{
    ScopedProcessBlockGuard() { insideProcessBlock = true; }
    ~ScopedProcessBlockGuard() { insideProcessBlock = false; }
};

using MutexFunction = int (*) (pthread_mutex_t*);
// Each is looked up on its first call with RTLD_NEXT, which finds the next definition after this
// executable's own.
MutexFunction realMutexLock = nullptr;
MutexFunction realMutexTryLock = nullptr;
} // namespace

// Every form of new here ends in malloc or aligned_alloc, so every form of delete can hand its
// pointer to std::free. std::free does nothing for null.
void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size)
{
    return allocate (size);
}
void* operator new (std::size_t size, std::align_val_t a)
{
    return allocateAligned (size, a);
}
void* operator new[] (std::size_t size, std::align_val_t a)
{
    return allocateAligned (size, a);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return std::malloc (size == 0 ? 1 : size);
}
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete[] (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    std::free (p);
}

#if !defined(__SANITIZE_ADDRESS__)
// The C allocation functions too (sanitizer builds keep their own).
extern "C"
{
    // These are glibc's internal entry points. Forwarding to them instead of malloc keeps the
    // hooks from calling themselves.
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);

    void* malloc (std::size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }
    void* calloc (std::size_t count, std::size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }
    void* realloc (void* p, std::size_t size)
    {
        noteAllocation();
        return __libc_realloc (p, size);
    }
}
#endif

extern "C"
{
    // The lock is counted before it is forwarded, so uncontended locks count too. Unlocks are not
    // interposed, so they are never counted.
    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        if (insideProcessBlock)
            ++locks;
        if (realMutexLock == nullptr)
            realMutexLock = (MutexFunction) dlsym (RTLD_NEXT, "pthread_mutex_lock");
        return realMutexLock (mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        if (insideProcessBlock)
            ++locks;
        if (realMutexTryLock == nullptr)
            realMutexTryLock = (MutexFunction) dlsym (RTLD_NEXT, "pthread_mutex_trylock");
        return realMutexTryLock (mutex);
    }
}

using namespace vt::test;

// This checks the hooks themselves, so a zero count in the later tests means nothing was seen
// rather than nothing was hooked. The guarded scope makes a new, a malloc and a std::mutex lock.
TEST (RealtimeSafety, TheGuardSeesAllocationsAndLocks)
{
    allocations = 0;
    locks = 0;
    {
        ScopedProcessBlockGuard guard;
        auto* probe = new int (3);
        delete probe;
#if !defined(__SANITIZE_ADDRESS__)
        // The volatile pointer keeps the compiler from dropping the malloc and free pair. The
        // bound is "at least 2" because the new is counted once in operator new and once more in
        // malloc.
        void* volatile block = std::malloc (16);
        std::free (block);
        EXPECT_GE (allocations.load(), 2);
#endif
        std::mutex mutex;
        const std::lock_guard<std::mutex> lock (mutex);
    }
    // This bound is checked after the scope so that it also holds in sanitizer builds, where only
    // operator new counts.
    EXPECT_GE (allocations.load(), 1);
    EXPECT_GE (locks.load(), 1);
}

TEST (RealtimeSafety, ProcessBlockNeitherAllocatesNorLocks)
{
    struct Setting
    {
        const char* id;
        float value;
    };
    // The sweeps run one after another on the same processor without a reset, so each applies its
    // settings on top of the earlier ones. The first sweep, being empty, runs at the defaults.
    const std::vector<std::vector<Setting>> sweeps = {
        {},
        { { "disRate", 1.0f }, { "disDepth", 1.0f }, { "hiss", 1.0f }, { "wow", 1.0f }, { "flutter", 1.0f }, { "loopSync", 1.0f } },
        { { "freeze", 1.0f }, { "feedback", 1.05f }, { "loopTime", 50.0f }, { "revSize", 1.0f }, { "outGain", 12.0f } },
        { { "loopSync", 1.0f }, { "loopDiv", 5.0f }, { "disRate", 0.1f }, { "tone", 500.0f }, { "revDamp", 1.0f } },
        { { "loopSync", 0.0f }, { "loopTime", 16000.0f }, { "mix", 1.0f }, { "revMix", 0.0f }, { "drive", 1.0f } },
        { { "heal", 1.0f }, { "clearLoop", 1.0f }, { "restartOnPlay", 1.0f }, { "loopTime", 90.0f } },
        { { "heal", 0.0f }, { "clearLoop", 0.0f }, { "loopTime", 3000.0f } },
    };
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    const int blockSizes[] = { 1, 7, 64, 512, 2048 };

    juce::Random random (99);
    for (auto rate : rates)
    {
        VantorProcessor processor;
        TempoPlayHead tempo (120.0);
        processor.setPlayHead (&tempo);
        // The processor is prepared for 2048 samples, the largest block size below, so shrinking
        // the buffer with avoidReallocating never needs new memory.
        processor.prepareToPlay (rate, 2048);
        juce::AudioBuffer<float> buffer (2, 2048);
        juce::MidiBuffer midi;

        for (const auto& sweep : sweeps)
        {
            for (const auto& s : sweep)
                setPlainValue (processor, s.id, s.value);

            for (auto blockSize : blockSizes)
            {
                // Each of the eight blocks per size stirs in a different event. The tempo
                // alternates between 120 and 77, heal is requested at 3 and clear at 5, notes 36
                // and 37 arrive on the last sample at 2 and 4, and the pedal goes down at 6 and up
                // at 7.
                for (int b = 0; b < 8; ++b)
                {
                    buffer.setSize (2, blockSize, false, false, true);
                    for (int c = 0; c < 2; ++c)
                        for (int n = 0; n < blockSize; ++n)
                            buffer.setSample (c, n, random.nextFloat() - 0.5f);
                    tempo.bpm = b % 2 == 0 ? 120.0 : 77.0;
                    processor.session().healRequested = b == 3;
                    processor.session().clearRequested = b == 5;
                    // MIDI presses and the pedal; the buffer is filled before the guard, as a host does.
                    midi.clear();
                    if (b == 2 || b == 4)
                        midi.addEvent (juce::MidiMessage::noteOn (1, b == 2 ? 36 : 37, 1.0f), blockSize - 1);
                    if (b == 6 || b == 7)
                        midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, b == 6 ? 127 : 0), 0);

                    allocations = 0;
                    locks = 0;
                    {
                        ScopedProcessBlockGuard guard;
                        // The restart at block 1 runs inside the guard, so it is held to the same
                        // rule as processBlock.
                        if (b == 1)
                            processor.restart();
                        processor.processBlock (buffer, midi);
                    }
                    // ASSERT stops the test at the first offending block and reports its rate and
                    // block size.
                    ASSERT_EQ (allocations.load(), 0) << "rate " << rate << ", block " << blockSize;
                    ASSERT_EQ (locks.load(), 0) << "rate " << rate << ", block " << blockSize;
                }
            }
        }
        // The play head is detached here because tempo, declared after processor, is destroyed
        // first.
        processor.setPlayHead (nullptr);
    }
}

// Tapes loaded from a file and from a state, and captures for saving, all on
// another thread while blocks run: the audio thread's side of each hand-over
// is a swap or a copy into memory sized beforehand.
TEST (RealtimeSafety, TapeHandOversNeitherAllocateNorLock)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    // The file holds one second of a mono sine at amplitude 0.5, at a rate other than the
    // processor's. Its 0.5 peak clears the 0.4 bound checked at the end.
    const auto file = vt::test::writeWav (juce::File::createTempFile ("tape.wav"), 44100.0, 1, 44100,
                                          [] (int i) { return 0.5f * std::sin (0.05f * (float) i); });

    VantorProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    processor.session().setKeepsTapeWithSession (true);
    std::atomic<bool> finished{ false };
    // This thread never sets the thread_local flag, so its loads, captures and restores may
    // allocate and lock without being counted. Only the audio side of each hand-over is measured.
    std::thread messageThread (
        [&]
        {
            for (int round = 0; round < 3; ++round)
            {
                EXPECT_EQ (processor.session().loadTapeFromFile (file), "");
                juce::MemoryBlock state;
                processor.getStateInformation (state); // captures the tape
                processor.setStateInformation (state.getData(), (int) state.getSize());
            }
            finished = true;
        });

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // The host lock is taken before the guard exists, so the test's own lock is not counted; only
    // locks taken inside processBlock are.
    const auto runBlock = [&]
    {
        buffer.clear();
        allocations = 0;
        locks = 0;
        {
            // As a host's wrapper does around every block.
            const juce::ScopedLock hostLock (processor.getCallbackLock());
            ScopedProcessBlockGuard guard;
            processor.processBlock (buffer, midi);
        }
        EXPECT_EQ (allocations.load(), 0);
        EXPECT_EQ (locks.load(), 0);
    };
    // Blocks run back to back until the other thread has finished all three rounds.
    while (!finished)
        runBlock();
    messageThread.join();
    // Blocks ran faster than real time meanwhile, so the loop may have worn the
    // last tape down; a file put on now is checked right after its block.
    ASSERT_EQ (processor.session().loadTapeFromFile (file), "");
    runBlock();
    const auto& left = processor.session().getEngine().getTapeLoop().getLeft();
    // A left-channel peak above 0.4 can only come from the 0.5 sine, since every block's input was
    // cleared.
    EXPECT_GT (*std::max_element (left.begin(), left.end()), 0.4f) << "the file reached the tape";
    file.deleteFile();
}
