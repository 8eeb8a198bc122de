// The sound effects of a cinematic: its list "Cinematics/<name>.qzsfx" read when the video opens,
// its sounds loaded, and its events started frame by frame.

#include "Zelk2/UI/Cinematics.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/FileSystem.h"
#include "Shared/IO/Stream.h"
#include "Vorn/Audio/AudioBuffer.h"
#include "Vorn/Audio/AudioBufferPlayer.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/Formats/SfxList.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"

using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Haxel::IO::FileSystem;

namespace Zelk2::UI
{
	namespace
	{
		constexpr std::int32_t SfxBufferSize = 8192;
	}

	void Cinematics::LoadSfxList(StringView name)
	{
		ContentResolver& resolver = ContentResolver::Get();
		std::unique_ptr<Haxel::IO::Stream> s =
			resolver.OpenContentFile(FileSystem::CombinePath("Cinematics", String::concatenate(name, ".qzsfx")), SfxBufferSize);
		if (s == nullptr || !s->IsValid()) {
			LOGW("SFX playlist for \"{}.qzv\" not found, the video will play without sound effects", name);
			return;
		}
		Formats::SfxListContent content;
		if (!Formats::ReadSfxList(*s, s->GetSize(), name, content)) {
			return;
		}
		s.reset();

		_sfxSounds.reserve(content.Sounds.size());
		for (const String& path : content.Sounds) {
			std::unique_ptr<Vorn::AudioBuffer>& sound = _sfxSounds.emplace_back();
			if (path.empty() || resolver.IsHeadless()) {
				continue;
			}
			std::unique_ptr<Haxel::IO::Stream> stream = resolver.OpenContentFile(FileSystem::CombinePath("Animations", path), SfxBufferSize);
			if (stream == nullptr || !stream->IsValid()) {
				continue;
			}
			sound = std::make_unique<Vorn::AudioBuffer>(std::move(stream), path);
			if (sound->numChannels() == 0) {
				// It could not be decoded (logged by the buffer): its events stay silent.
				sound.reset();
			}
		}
		_sfxEvents.reserve(content.Events.size());
		for (const Formats::SfxListEvent& read : content.Events) {
			SfxEvent& event = _sfxEvents.emplace_back();
			event.Frame = read.Frame;
			event.Sound = read.Sound;
			event.Gain = float(read.Gain) / 255.0f;
			event.Pan = float(read.Pan) / 127.0f;
		}
	}

	void Cinematics::PlaySfxEvents()
	{
		for (SfxEvent& event : _sfxEvents) {
			if (event.Frame != std::uint32_t(_frameIndex) || event.Sound >= _sfxSounds.size() || _sfxSounds[event.Sound] == nullptr) {
				continue;
			}
			// A new player each time; the one the event started before stops with it.
			event.Player = std::make_unique<Vorn::AudioBufferPlayer>(_sfxSounds[event.Sound].get());
			event.Player->setAngleFlag(true);
			event.Player->setPosition(Vorn::Vector3f(event.Pan, 0.0f, 0.0f));
			event.Player->setGain(event.Gain * PreferencesCache::MasterVolume * PreferencesCache::SfxVolume);
			event.Player->play();
		}
	}
}
