#include "TapeTransfer.h"

#include "RingBuffer.h"
#include "SoundFileReader.h"
#include "TapeLoop.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vt
{
namespace
{
// Rates outside these are no audio rates, whatever a header says.
constexpr double kMinRate = 1000.0;
constexpr double kMaxRate = 768000.0;

// The resampler reads this far past the last sample it is asked for, so a
// file cut at the loop's end carries on into the cut instead of ending there.
constexpr int kResamplerMargin = 256;

// zlib's default: its highest level took some ten times as long (seven
// seconds for a full loop at 48 kHz, on the message thread) for 0.5 % less.
constexpr int kDeflateLevel = 6;

constexpr int kWearValues = 2 * TapeWear::kWearSegments;
// Before the recording: the loop length, the tape position and both wear maps.
constexpr int kHeaderValues = 2 + kWearValues;

bool isAudioRate (double rate) noexcept
{
    return std::isfinite (rate) && rate >= kMinRate && rate <= kMaxRate;
}

// The recording the ring holds at a rate, at most.
int ringCapacityAt (double rate) noexcept
{
    return (int) (rate * TapeLoop::kMaxLoopSeconds) + TapeLoop::kRingGuardSamples;
}

// Resamples two channels of inLength samples to outLength samples, with
// libsoxr's very high quality: its pass band keeps everything audible and its
// stop band is far below the tape's own noise.
void keepStorable (float* samples, int count) noexcept
{
    std::transform (samples, samples + count, samples, storableInRing);
}

bool resample (const float* const* in, int inLength, double inRate, double outRate, float** out, int outLength)
{
    if (inRate == outRate)
    {
        const auto copied = std::min (inLength, outLength);
        for (int channel = 0; channel < 2; ++channel)
        {
            std::copy_n (in[channel], copied, out[channel]);
            std::fill (out[channel] + copied, out[channel] + outLength, 0.0f);
        }
        return true;
    }
    const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const auto quality = soxr_quality_spec (SOXR_VHQ, 0);
    size_t produced = 0;
    const auto error =
        soxr_oneshot (inRate, outRate, 2, in, (size_t) inLength, nullptr, out, (size_t) outLength, &produced, &io, &quality, nullptr);
    if (error != nullptr)
        return false;
    for (int channel = 0; channel < 2; ++channel)
    {
        // The filter's ringing can take a storable sample below the smallest
        // the tape keeps, or a huge one past what a float holds.
        keepStorable (out[channel], (int) produced);
        std::fill (out[channel] + produced, out[channel] + outLength, 0.0f);
    }
    return true;
}

// The loop's samples on the tape: the loop length rounded up, as the engine keeps it.
int loopSamples (float loopLength, const TapeImage& image) noexcept
{
    return std::clamp ((int) std::ceil (loopLength), 0, image.capacity() - TapeLoop::kRingGuardSamples);
}

// The payload packs floats as their bit patterns, each the difference from
// the one before (neighbouring samples share their high bits), in four planes
// of bytes, so that deflate finds the long runs.
juce::MemoryBlock packFloats (const std::vector<float>& values)
{
    const auto count = values.size();
    juce::MemoryBlock planes (4 * count);
    auto* bytes = static_cast<juce::uint8*> (planes.getData());
    juce::uint32 previous = 0;
    for (size_t i = 0; i < count; ++i)
    {
        juce::uint32 bits;
        std::memcpy (&bits, &values[i], 4);
        const auto difference = bits - previous;
        previous = bits;
        for (size_t plane = 0; plane < 4; ++plane)
            bytes[plane * count + i] = (juce::uint8) (difference >> (8 * plane));
    }
    return planes;
}

void unpackFloats (const juce::uint8* bytes, size_t count, std::vector<float>& values)
{
    values.resize (count);
    juce::uint32 previous = 0;
    for (size_t i = 0; i < count; ++i)
    {
        juce::uint32 difference = 0;
        for (size_t plane = 0; plane < 4; ++plane)
            difference |= (juce::uint32) bytes[plane * count + i] << (8 * plane);
        previous += difference;
        std::memcpy (&values[i], &previous, 4);
    }
}
} // namespace

void eraseTapeImage (TapeImage& image) noexcept
{
    std::fill (image.left.begin(), image.left.end(), 0.0f);
    std::fill (image.right.begin(), image.right.end(), 0.0f);
    image.length = 0;
    image.loopLength = 0.0f;
    image.tapePosition = 0.0f;
    image.wearTarget.fill (0.0f);
    image.wearSmoothed.fill (0.0f);
}

namespace
{
// A sound file opened for the tape, its frames counted no further than the
// tape takes, or what is wrong with it.
juce::String checkForTheTape (const SoundFile& file)
{
    if (!file.ok())
        return file.problem;
    if (file.reader->lengthInSamples <= 0)
        return "holds no sound";
    if ((double) file.reader->lengthInSamples > kMaxTapeFileSeconds * file.reader->sampleRate)
        return "is longer than " + juce::String ((int) kMaxTapeFileSeconds / 60) + " minutes; cut out the part for the tape first";
    return {};
}

juce::String readOntoTape (const SoundFile& file, double sampleRate, float loopLength, TapeImage& image)
{
    if (const auto problem = checkForTheTape (file); problem.isNotEmpty())
        return problem;
    if (!isAudioRate (sampleRate) || image.capacity() == 0)
        return "cannot go onto a tape that is not running yet";

    auto& reader = *file.reader;
    const auto wanted = loopSamples (loopLength, image);
    const auto fileSamples = (int) std::min<juce::int64> (
        reader.lengthInSamples, (juce::int64) std::ceil (wanted * reader.sampleRate / sampleRate) + kResamplerMargin);
    juce::AudioBuffer<float> decoded (2, fileSamples);
    if (!reader.read (&decoded, 0, fileSamples, 0, true, true))
        return "cannot be read to its end";
    if (reader.numChannels == 1)
        decoded.copyFrom (1, 0, decoded, 0, 0, fileSamples);
    for (int channel = 0; channel < 2; ++channel)
        keepStorable (decoded.getWritePointer (channel), fileSamples);

    // What the file has beyond the loop only feeds the resampler's filter.
    const auto fileSamplesInLoop = std::min<double> (fileSamples, std::ceil (wanted * reader.sampleRate / sampleRate));
    const auto resampledLength = std::min (wanted, (int) std::lround (fileSamplesInLoop * sampleRate / reader.sampleRate));
    // Resampled aside first, so a file that cannot be leaves the tape as it was.
    juce::AudioBuffer<float> resampled (2, std::max (resampledLength, 1));
    float* out[] = { resampled.getWritePointer (0), resampled.getWritePointer (1) };
    if (!resample (decoded.getArrayOfReadPointers(), fileSamples, reader.sampleRate, sampleRate, out, resampledLength))
        return "cannot be resampled";
    eraseTapeImage (image);
    std::copy_n (resampled.getReadPointer (0), resampledLength, image.left.data());
    std::copy_n (resampled.getReadPointer (1), resampledLength, image.right.data());
    image.length = wanted;
    image.loopLength = loopLength;
    return {};
}
} // namespace

juce::String readAudioOntoTape (std::unique_ptr<juce::InputStream> stream, double sampleRate, float loopLength, TapeImage& image)
{
    return readOntoTape (openSoundStream (std::move (stream), kMaxTapeFileSeconds), sampleRate, loopLength, image);
}

juce::String readAudioOntoTape (const juce::File& file, double sampleRate, float loopLength, TapeImage& image)
{
    return readOntoTape (openSoundFile (file, kMaxTapeFileSeconds), sampleRate, loopLength, image);
}

juce::String checkTapeFile (const juce::File& file)
{
    return checkForTheTape (openSoundFile (file, kMaxTapeFileSeconds));
}

juce::String writeTapeAsWav (const TapeImage& image, double sampleRate, std::unique_ptr<juce::OutputStream> stream)
{
    if (image.length <= 0)
        return "the tape holds nothing yet";
    juce::WavAudioFormat wav;
    constexpr int kFloatBits = 32;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, kFloatBits, {}, 0));
    if (writer == nullptr)
        return "cannot be written as WAV at " + juce::String (sampleRate) + " Hz";
    // A file's stream reports a failed write of its buffer only in its status.
    const auto* fileStream = dynamic_cast<const juce::FileOutputStream*> (stream.release()); // now the writer's
    const float* channels[] = { image.left.data(), image.right.data() };
    if (!writer->writeFromFloatArrays (channels, 2, image.length) || !writer->flush() ||
        (fileStream != nullptr && fileStream->getStatus().failed()))
        return "cannot be written (is the disk full?)";
    return {};
}

juce::String writeTapeAsWav (const TapeImage& image, double sampleRate, const juce::File& file)
{
    juce::TemporaryFile pending (file);
    {
        auto stream = std::make_unique<juce::FileOutputStream> (pending.getFile());
        if (stream->failedToOpen())
            return "cannot be written: " + stream->getStatus().getErrorMessage();
        if (const auto error = writeTapeAsWav (image, sampleRate, std::move (stream)); error.isNotEmpty())
            return error;
    }
    if (!pending.overwriteTargetFileWithTemporary())
        return "cannot be put in place";
    return {};
}

std::unique_ptr<juce::XmlElement> createTapeElement (const TapeImage& image, double sampleRate)
{
    std::vector<float> values;
    values.reserve ((size_t) (kHeaderValues + 2 * image.length));
    values.push_back (image.loopLength);
    values.push_back (image.tapePosition);
    values.insert (values.end(), image.wearTarget.begin(), image.wearTarget.end());
    values.insert (values.end(), image.wearSmoothed.begin(), image.wearSmoothed.end());
    values.insert (values.end(), image.left.begin(), image.left.begin() + image.length);
    values.insert (values.end(), image.right.begin(), image.right.begin() + image.length);

    const auto planes = packFloats (values);
    juce::MemoryOutputStream compressed;
    {
        juce::GZIPCompressorOutputStream deflate (compressed, kDeflateLevel);
        deflate.write (planes.getData(), planes.getSize());
    }

    auto element = std::make_unique<juce::XmlElement> (kTapeElement);
    element->setAttribute ("rate", sampleRate);
    element->setAttribute ("samples", image.length);
    element->setAttribute ("data", juce::Base64::toBase64 (compressed.getData(), compressed.getDataSize()));
    return element;
}

namespace
{
// Puts a recording made at one rate onto an image prepared for another: the
// loop length and tape position scale with the rate, and the samples are
// resampled, as many as the loop holds at the new rate. On failure the image
// is a silent, new tape.
bool putRecordingOntoImage (const float* const* recording, int recordedSamples, double recordedRate, float recordedLoopLength,
                            float recordedTapePosition, double sampleRate, TapeImage& image)
{
    eraseTapeImage (image);
    const auto ratio = sampleRate / recordedRate;
    const auto loopLength = recordedLoopLength * (float) ratio;
    const auto tapePosition = recordedTapePosition * (float) ratio;
    if (!std::isfinite (loopLength) || !std::isfinite (tapePosition))
        return false;
    const auto wanted = loopSamples (loopLength, image);
    float* out[] = { image.left.data(), image.right.data() };
    const auto resampledLength = std::min (wanted, (int) std::lround (recordedSamples * ratio));
    if (!resample (recording, recordedSamples, recordedRate, sampleRate, out, resampledLength))
    {
        eraseTapeImage (image);
        return false;
    }
    image.length = wanted;
    image.loopLength = loopLength;
    image.tapePosition = tapePosition;
    return true;
}
} // namespace

bool readTapeElement (const juce::XmlElement& element, double sampleRate, TapeImage& image)
{
    eraseTapeImage (image);
    const auto keptRate = element.getDoubleAttribute ("rate");
    const auto keptSamples = element.getIntAttribute ("samples", -1);
    if (!isAudioRate (keptRate) || !isAudioRate (sampleRate) || keptSamples < 0 ||
        keptSamples > ringCapacityAt (keptRate) - TapeLoop::kRingGuardSamples)
        return false;

    // Deflate's worst case, a few bytes over the input, and base64's four characters for three bytes.
    const auto rawBytes = (size_t) (kHeaderValues + 2 * keptSamples) * 4;
    const auto& text = element.getStringAttribute ("data");
    if ((size_t) text.length() > (rawBytes + rawBytes / 1000 + 64) * 4 / 3 + 4)
        return false;
    juce::MemoryOutputStream compressed;
    if (!juce::Base64::convertFromBase64 (compressed, text))
        return false;

    juce::MemoryInputStream compressedStream (compressed.getData(), compressed.getDataSize(), false);
    juce::GZIPDecompressorInputStream inflate (compressedStream);
    juce::MemoryBlock planes (rawBytes + 1);
    // One byte more than expected tells a payload that goes on from one that ends.
    if ((size_t) inflate.read (planes.getData(), (int) planes.getSize()) != rawBytes)
        return false;

    std::vector<float> values;
    unpackFloats (static_cast<const juce::uint8*> (planes.getData()), rawBytes / 4, values);
    auto* const left = values.data() + kHeaderValues;
    auto* const right = left + keptSamples;
    keepStorable (left, keptSamples);
    keepStorable (right, keptSamples);
    const float* const recording[] = { left, right };
    if (!putRecordingOntoImage (recording, keptSamples, keptRate, values[0], values[1], sampleRate, image))
        return false;
    std::copy_n (values.begin() + 2, TapeWear::kWearSegments, image.wearTarget.begin());
    std::copy_n (values.begin() + 2 + TapeWear::kWearSegments, TapeWear::kWearSegments, image.wearSmoothed.begin());
    return true;
}

bool resampleTapeImage (const TapeImage& from, double fromRate, double toRate, TapeImage& to)
{
    if (!isAudioRate (fromRate) || !isAudioRate (toRate))
    {
        eraseTapeImage (to);
        return false;
    }
    const float* const recording[] = { from.left.data(), from.right.data() };
    if (!putRecordingOntoImage (recording, from.length, fromRate, from.loopLength, from.tapePosition, toRate, to))
        return false;
    to.wearTarget = from.wearTarget;
    to.wearSmoothed = from.wearSmoothed;
    return true;
}
} // namespace vt
