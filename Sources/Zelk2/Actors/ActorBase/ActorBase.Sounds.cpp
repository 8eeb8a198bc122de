// The sounds an actor plays from its metadata: one of a sound's variants at random, handed to the
// level's sound service, which keeps it until it ends, muffles it under water and, in multiplayer,
// repeats it to the peers. The position is taken once: the sound does not follow the actor.

#include "Zelk2/Actors/ActorBase.h"

#include "Vorn/Audio/AudioBufferPlayer.h"
#include "Vorn/Base/Random.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Resources/Metadata.h"

namespace Zelk2::Actors
{
	std::shared_ptr<Vorn::AudioBufferPlayer> ActorBase::PlaySfx(Haxel::Containers::StringView identifier, float gain, float pitch)
	{
		return PlayMetadataSfx(identifier, Vorn::Vector3f(0.0f, 0.0f, 0.0f), true, 0, gain, pitch);
	}

	std::shared_ptr<Vorn::AudioBufferPlayer> ActorBase::PlaySfxAtPosition(Haxel::Containers::StringView identifier, float gain)
	{
		return PlayMetadataSfx(identifier, Vorn::Vector3f(_position.X, _position.Y, 0.0f), false, 0, gain, 1.0f);
	}

	std::shared_ptr<Vorn::AudioBufferPlayer> ActorBase::PlaySfxAtPositionEx(Haxel::Containers::StringView identifier, std::uint32_t flags, float gain,
		float pitch)
	{
		return PlayMetadataSfx(identifier, Vorn::Vector3f(_position.X, _position.Y, 0.0f), false, flags, gain, pitch);
	}

	std::shared_ptr<Vorn::AudioBufferPlayer> ActorBase::PlayMetadataSfx(Haxel::Containers::StringView identifier, const Vorn::Vector3f& pos,
		bool sourceRelative, std::uint32_t flags, float gain, float pitch)
	{
		if (_metadata == nullptr || _level == nullptr) {
			return {};
		}
		auto found = _metadata->Sounds.find(identifier);
		if (found == _metadata->Sounds.end()) {
			return {};
		}
		Resources::SoundEntry& sound = found->second;
		if (sound.Buffers.empty()) {
			// The samples load on first use; a sound that has none plays nothing.
			static_cast<void>(ContentResolver::Get().RequestSound(sound));
		}
		Vorn::AudioBuffer* buffer = nullptr;
		const std::size_t count = sound.Buffers.size();
		if (count > 0) {
			const std::size_t index = (count > 1 ? std::size_t(Vorn::Random().Next(0, std::uint32_t(count))) : 0);
			buffer = (sound.Buffers[index] != nullptr ? sound.Buffers[index]->Buffer.get() : nullptr);
		}
		return _level->PlaySfx(this, identifier, buffer, pos, sourceRelative, flags, gain, pitch);
	}
}
