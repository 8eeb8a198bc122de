#pragma once

#include "Zelk2/Actors/ActorBase.h"

#include <memory>

namespace Vorn
{
	class AudioBufferPlayer;
}

namespace Zelk2::Actors::Environment
{
	/**
		The propeller of a flying lizard. Placed in a level it hovers in place; carried by its lizard it
		is moved by it; left behind when its lizard dies it sinks and fades for a while, its sound fading
		too. A player without another movement modifier who touches a free one takes it as the lizard
		copter, and the copter then leaves the level.
	*/
	class Copter : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Copter, ActorBase)

		/** What the copter shows and plays, named once: the flying lizard's metadata. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Enemy/LizardFloat"};
			static constexpr AnimState Spinning = AnimState(1);
			static constexpr const char* Spin = "Copter";
			static constexpr const char* Taken = "CopterPre";
			static constexpr ContentState States[] = {{"Spinning", Spinning}};
			static constexpr Haxel::Containers::StringView Sounds[] = {Spin, Taken};
			static constexpr ContentTable Table{.Owner = "Copter", .MetadataPaths = MetadataPaths, .States = States, .Sounds = Sounds};
		};
		/** What it is doing. */
		enum class Mode : std::int32_t
		{
			Hovering = 0,
			LeftBehind = 1,
			Carried = 2,
		};
		/** The sound of a copter left behind, and the share of its gain it loses per frame. */
		static constexpr float SpinGain = 0.8f;
		static constexpr float SpinPitch = 0.8f;
		static constexpr float SpinFade = 0.005f;
		/** The alpha a copter left behind loses per frame. */
		static constexpr float AlphaFade = 0.004f;

		Copter();
		/** Stops its sound. */
		~Copter() override;

		/** A free copter offers itself to a touching player without a movement modifier. */
		bool OnHandleCollision(ActorBase* other) override;
		/** Parameter byte 0: carried (non-zero) or hovering in place. */
		bool OnActivated(const ActorActivationDetails& details) override;
		void OnSerialize(Haxel::IO::Stream& dest) override;
		void OnDeserialize(Haxel::IO::Stream& src) override;
		/** The player that took it lets it go from the level: it ends, and its event does not come back. */
		void OnDetached(ActorBase* owner) override;
		void OnUpdate(float timeMult) override;

		/** Its lizard died: it sinks and fades for `seconds`, spinning audibly. */
		void LeaveBehind(std::int32_t seconds);

		/** The hover's centre. */
		Vorn::Vector2f _origin;
		/** The hover's phase while hovering; frames left while left behind. */
		float _phaseOrLifeTime;
		Mode _mode;
		/** The spinning sound while left behind; null otherwise. */
		std::shared_ptr<Vorn::AudioBufferPlayer> _sound;
		/** The gain the sound loses per frame. */
		float _soundFadeRate;

	private:
		void StopSound();
	};
}
