#pragma once

#include "Vorn/Audio/IAudioDevice.h"
#include "Vorn/Base/Object.h"
#include "Vorn/Base/TypeId.h"
#include "Vorn/Primitives/Vector3.h"

#include <cstdint>

namespace Vorn
{
	class AudioDeviceBase;

	/**
		The settings and state shared by buffer players and stream players. A player holds one of the
		device's sources only while it plays or is paused; in Stopped it holds none. Players live on
		the main thread; the device keeps plain pointers to those holding a source, so a player stops
		(and gives its source back) before it is destroyed.
	*/
	class IAudioPlayer : public Object
	{
		friend class AudioDeviceBase;

	public:
		/** Players start in Stopped; Initial is treated like Stopped. */
		enum class PlayerState : std::int32_t
		{
			Initial = 0,
			Playing = 1,
			Paused = 2,
			Stopped = 3,
		};

		enum PlayerFlags : std::uint32_t
		{
			FlagLooping = 0x01,
			FlagSourceRelative = 0x02,
			/** The position's x counts steps of 30 degrees around the listener; nothing else of it is used. */
			FlagAngleMode = 0x04,
		};

		/** CastTo(): this object as the class with the 64-bit type id `typeId`, or null when it is not one. */
		VORN_TYPE_ID(CastTo, 0x6B1E5A2F0C3D4E71ull)

		~IAudioPlayer() override = default;

		/** The buffer that is sounding: a buffer player's buffer while Playing or Paused (else 0), a stream's last queued one. */
		virtual std::uint32_t bufferId() const = 0;
		virtual std::int32_t bytesPerSample() const = 0;
		virtual std::int32_t numChannels() const = 0;
		virtual std::int32_t frequency() const = 0;
		/** Samples per channel; -1 for a stream of unknown length. */
		virtual std::int32_t numSamples() const = 0;
		/** Seconds; -1 for a stream of unknown length. */
		virtual float duration() const = 0;
		/** Samples x channels x bytes per sample; -1 for a stream of unknown length. */
		virtual std::int64_t bufferSize() const = 0;

		/** The source's playback position in samples; 0 without a source. */
		virtual std::int32_t sampleOffset() const;
		virtual void setSampleOffset(std::int32_t offset);

		virtual void play() = 0;
		/** Playing -> Paused; otherwise nothing. */
		virtual void pause();
		/** Stops and gives the source back. */
		virtual void stop() = 0;
		virtual void setLooping(bool value) = 0;

		virtual void setSourceRelative(bool value);
		/** Takes effect at the next play() or setPosition(). */
		virtual void setAngleFlag(bool value);
		virtual void setGain(float gain);
		virtual void setPitch(float pitch);
		/** High-frequency gain (1.0: no filter); an unchanged value makes no device call. */
		virtual void setLowPass(float value);
		/** In game coordinates. */
		virtual void setPosition(const Vector3f& position);

		/** The device's per-frame check: notices a finished sound or an exhausted stream. */
		virtual void updateState() = 0;

		PlayerState state() const noexcept { return _state; }
		bool isPlaying() const noexcept { return _state == PlayerState::Playing; }
		bool isPaused() const noexcept { return _state == PlayerState::Paused; }
		bool isLooping() const noexcept { return (_flags & FlagLooping) != 0; }
		bool isSourceRelative() const noexcept { return (_flags & FlagSourceRelative) != 0; }
		bool hasAngleFlag() const noexcept { return (_flags & FlagAngleMode) != 0; }
		float gain() const noexcept { return _gain; }
		float pitch() const noexcept { return _pitch; }
		float lowPass() const noexcept { return _lowPass; }
		const Vector3f& position() const noexcept { return _position; }
		/** The source held, IAudioDevice::UnavailableSource when none. */
		std::uint32_t sourceId() const noexcept { return _source; }

		/**
			The OpenAL position of a source for the game position `position`. In angle mode the position's
			x turns in steps of 30 degrees on a unit circle in front of the listener. Otherwise the game
			position is scaled to OpenAL units (y and z flipped), taken relative to the listener unless
			`relative`, its depth halved, pulled towards the listener within 26 units, and always placed
			in front of the listener.
		*/
		static Vector3f computePositionBase(const IAudioDevice& device, const Vector3f& position, bool relative, bool angleMode);

	protected:
		explicit IAudioPlayer(ObjectType type);

		/** Applies the low-pass value to the held source. */
		virtual void applyFilters();
		/** Overridable placement; the default is computePositionBase(). */
		virtual Vector3f computePosition(const IAudioDevice& device, const Vector3f& position, bool relative, bool angleMode);

		/** The flags that make a source listener-relative: source-relative or angle mode. */
		bool sourceIsRelative() const noexcept { return (_flags & (FlagSourceRelative | FlagAngleMode)) != 0; }
		/** Sets or clears one of PlayerFlags. */
		void setFlag(std::uint32_t flag, bool value) noexcept;

		/**
			Gives a source just taken (from Stopped) the player's settings: `looping`, gain, pitch,
			filters, relativity and position. Does not start it.
		*/
		void configureSource(IAudioDevice& device, bool looping);
		/** Paused -> Playing: applies the filters again and resumes the held source. */
		void resumeSource(IAudioDevice& device);
		/**
			A player that plays or is paused detaches its sound from the source, resets the source's
			filter and becomes Stopped; then the source (if any) goes back to the device. The caller
			stops the source first where that is needed.
		*/
		void releaseSource(IAudioDevice& device);

		std::uint32_t _source;
		PlayerState _state;
		std::uint32_t _flags;
		float _gain;
		float _pitch;
		float _lowPass;
		Vector3f _position;
	};
}
