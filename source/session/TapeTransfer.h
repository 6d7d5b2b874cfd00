#pragma once

#include "TapeImage.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// The tape as material outside the engine, all on the message thread: a
// sound file decoded and resampled onto a tape image, an image written as a
// WAV file, and an image kept in a state as an XML element.
namespace vt
{
// Longer files are refused: laying a whole album onto a twenty-second tape
// is a mistake, and decoding it would hold the message thread for long.
inline constexpr double kMaxTapeFileSeconds = 600.0;

// The element of a state that holds the tape, and the root attribute that
// says the session keeps it.
inline constexpr const char* kTapeElement = "TAPE";

// Decodes a sound file (WAV, AIFF, FLAC, Ogg Vorbis, opened and checked by
// openSoundFile as every sound file a user names is), resamples it to the
// rate and cuts or pads it to the loop length, onto an image prepared for
// the engine's ring, to play from its start on a new tape. Mono goes to both
// channels. The file must hold sound, at most kMaxTapeFileSeconds of it (of
// the frames present, whatever its header claims). Returns what is wrong with
// the file, phrased to follow its name, or nothing; on failure the image is
// left as it was.
juce::String readAudioOntoTape (std::unique_ptr<juce::InputStream> stream, double sampleRate, float loopLength, TapeImage& image);
juce::String readAudioOntoTape (const juce::File& file, double sampleRate, float loopLength, TapeImage& image);

// What readAudioOntoTape would find wrong with the file before it decodes it
// onto a tape: its kind, header and length. Nothing when it would go on.
juce::String checkTapeFile (const juce::File& file);

// Writes the image's recording as a stereo 32-bit float WAV file, which
// appears only when complete. Returns what went wrong, or nothing.
juce::String writeTapeAsWav (const TapeImage& image, double sampleRate, const juce::File& file);
// The same WAV into a stream, for a caller that puts the file in place itself.
juce::String writeTapeAsWav (const TapeImage& image, double sampleRate, std::unique_ptr<juce::OutputStream> stream);

// The image, recorded at the rate, as a state's element, losslessly.
std::unique_ptr<juce::XmlElement> createTapeElement (const TapeImage& image, double sampleRate);

// Reads a tape element onto an image prepared for the engine's ring at the
// rate (resampled if it was kept at another). A damaged or oversized element
// gives a silent, new tape and false.
bool readTapeElement (const juce::XmlElement& element, double sampleRate, TapeImage& image);

// An image recorded at one rate put onto one prepared for another, its loop
// length and position scaled, its wear kept. Fails for rates outside what
// audio uses, leaving a silent, new tape.
bool resampleTapeImage (const TapeImage& from, double fromRate, double toRate, TapeImage& to);

// A silent, new tape on the image.
void eraseTapeImage (TapeImage& image) noexcept;
} // namespace vt
