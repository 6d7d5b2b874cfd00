#include "Batch.h"

#include "Errors.h"
#include "JsonOutput.h"
#include "Paths.h"
#include "Renderer.h"
#include "Report.h"
#include "StandardStreams.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <thread>
#include <unistd.h>

namespace vt::render
{
namespace
{
constexpr int kFailed = 1;
constexpr int kClipped = 3;

// How often the main thread redraws progress while no file finishes: often
// enough to feel live, rarely enough to cost nothing.
constexpr int kPollMilliseconds = 100;

int severity (int status)
{
    return status == kFailed ? 2 : status == kClipped ? 1 : 0;
}

struct JobState
{
    RenderProgress progress;
    std::atomic<bool> finished{ false };
    std::optional<RenderSummary> summary; // written by its worker before finished is set
    juce::String error;
    int status = 0;
    bool reported = false; // main thread only
};

void renderOne (const RenderOptions& options, const RenderJob& job, JobState& state, juce::WaitableEvent& anyFinished)
{
    try
    {
        state.summary = render (options, job, state.progress);
        if (options.failOnClip && state.summary->clippedSamples > 0)
            state.status = kClipped;
    }
    catch (const std::bad_alloc&)
    {
        state.error = job.input + ": not enough memory";
        state.status = kFailed;
    }
    catch (const std::exception& error)
    {
        state.error = error.what();
        state.status = kFailed;
    }
    // Whatever else goes wrong fails this file alone; escaping the thread would end them all.
    catch (...)
    {
        state.error = job.input + ": unexpected error";
        state.status = kFailed;
    }
    state.finished = true;
    anyFinished.signal();
}

// Percentages of the running files and of the whole batch on one rewritten line.
class ProgressLine
{
public:
    explicit ProgressLine (bool wanted) : enabled (wanted && isatty (STDERR_FILENO) != 0) {}

    void show (const std::vector<RenderJob>& jobs, const std::vector<JobState>& states, double elapsedSeconds)
    {
        if (!enabled)
            return;
        double doneFraction = 0.0;
        juce::String running;
        for (size_t i = 0; i < jobs.size(); ++i)
        {
            const auto total = states[i].progress.total.load();
            const auto fraction = states[i].finished ? 1.0 : total > 0 ? (double) states[i].progress.done / (double) total : 0.0;
            doneFraction += fraction / (double) jobs.size();
            if (!states[i].finished && total > 0)
                running << "  " << juce::File (jobs[i].input).getFileName() << " " << juce::roundToInt (100 * fraction) << "%";
        }
        if (doneFraction <= 0.0 || elapsedSeconds < kFirstEstimateSeconds)
            return;
        const auto remaining = elapsedSeconds * (1.0 - doneFraction) / doneFraction;
        auto line = juce::String (juce::roundToInt (100 * doneFraction)).paddedLeft (' ', 3) + "%  elapsed " + clock (elapsedSeconds) +
                    "  remaining " + clock (remaining);
        if (jobs.size() > 1)
            line << running;
        std::fprintf (stderr, "\r%s\033[K", line.toRawUTF8());
        std::fflush (stderr);
        shown = true;
    }

    void clear()
    {
        if (shown)
            std::fprintf (stderr, "\r\033[K");
        shown = false;
    }

private:
    // The first estimate after a quarter second is a useful one.
    static constexpr double kFirstEstimateSeconds = 0.25;

    static juce::String clock (double seconds)
    {
        const auto whole = juce::roundToInt (seconds);
        return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
    }

    bool enabled, shown = false;
};

// Returns 0, or the error that stopped the file's JSON object on its way to stdout.
int report (const RenderOptions& options, const RenderJob& job, const JobState& state)
{
    if (state.summary)
    {
        for (const auto& warning : state.summary->warnings)
            std::cerr << "vantor-render: " << warning << "\n";
        if (!options.quiet)
            std::cerr << summaryLine (*state.summary) << "\n";
        if (state.status == kClipped)
            std::cerr << "vantor-render: " << job.output << ": " << clippingText (*state.summary) << " (--fail-on-clip)\n";
    }
    else
    {
        std::cerr << "vantor-render: " << state.error << "\n";
    }
    // What a dry run resolved is its whole result.
    if (!options.json && !options.dryRun)
        return 0;
    const auto line = toJsonLine (state.summary ? summaryObject (*state.summary) : failureObject (job, state.error)) + "\n";
    return writeToStdout (line.data(), line.size());
}
} // namespace

int renderAll (const RenderOptions& options)
{
    checkOutputs (options);
    // As mkdir -p would: a render farm's job names its output folder and expects it made.
    if (options.outDir.isNotEmpty() && !options.dryRun)
        if (const auto made = resolve (options.outDir).createDirectory(); made.failed())
            throw RenderError (options.outDir + ": cannot make the output folder (" + made.getErrorMessage() + ")");
    const auto& jobs = options.jobs;
    std::vector<JobState> states (jobs.size());
    std::atomic<size_t> nextJob{ 0 };
    juce::WaitableEvent anyFinished;

    std::vector<std::thread> workers;
    for (int i = 0; i < std::min<int> (options.threads, (int) jobs.size()); ++i)
        workers.emplace_back (
            [&]
            {
                for (auto index = nextJob++; index < jobs.size(); index = nextJob++)
                    renderOne (options, jobs[index], states[index], anyFinished);
            });

    const auto started = std::chrono::steady_clock::now();
    ProgressLine progress (!options.quiet && !options.dryRun);
    int worst = 0;
    auto stdoutFailed = false;
    for (size_t reported = 0; reported < jobs.size();)
    {
        anyFinished.wait (kPollMilliseconds);
        for (size_t i = 0; i < jobs.size(); ++i)
            if (states[i].finished && !states[i].reported)
            {
                progress.clear();
                if (const auto error = report (options, jobs[i], states[i]); error != 0 && !stdoutFailed)
                {
                    std::cerr << "vantor-render: " << stdoutWriteError (error) << "\n";
                    stdoutFailed = true;
                }
                states[i].reported = true;
                ++reported;
                if (severity (states[i].status) > severity (worst))
                    worst = states[i].status;
            }
        if (reported < jobs.size())
            progress.show (jobs, states, std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count());
    }
    progress.clear();

    for (auto& worker : workers)
        worker.join();
    // With --json or --dry-run, what stdout carries is the result.
    return stdoutFailed ? kFailed : worst;
}
} // namespace vt::render
