/*
 * Sets up a gem from its two event bytes and passes it to the player when collected. Activation
 * fixes the colour, score, facing and optional timers; updates then run _collectDelay down, and
 * OnCollect turns players away until it reaches zero. The delay also travels through the stream,
 * after the base class's record.
 */
#include "Zelk2/Actors/Collectibles/GemCollectible.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/Stream.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

namespace Zelk2::Actors::Collectibles
{
	namespace
	{
		constexpr float Alpha = 0.7f;

		// Colours 0 and 3 both take the default of 100.
		std::int32_t scoreOf(std::uint8_t gemType) noexcept
		{
			switch (gemType) {
				case 1: return 500;
				case 2: return 1000;
				default: return 100;
			}
		}
	}

	GemCollectible::GemCollectible() : _collectDelay(0.0f), _gemType(0) {}

	GemCollectible::~GemCollectible() = default;

	bool GemCollectible::OnActivated(const ActorActivationDetails& details)
	{
		CollectibleBase::OnActivated(details);
		const std::uint8_t* params = details.EventParams;
		// The mask keeps the type within 0 to 3, so a parameter of 5 becomes 1. Missing parameters
		// give type 0 and no flags.
		_gemType = std::uint8_t((params != nullptr ? params[0] : 0) & 0x03);
		const std::uint8_t flags = (params != nullptr ? params[1] : 0);
		if ((flags & ShortLifeFlag) != 0 && _level != nullptr && _level->IsEventTypeAllowed(EventType::GemCollectible)) {
			_timeLeft = ShortLifetime;
		}
		if ((flags & CollectDelayFlag) != 0) {
			_collectDelay = CollectDelay;
		}
		RequestMetadata(Content::MetadataPaths[0]);
		_scoreValue = scoreOf(_gemType);
		SetAnimation(AnimState(_gemType));
		SetCheckerboardFacing();
		if ((flags & FlippedFlag) != 0) {
			// Inverts whatever side SetCheckerboardFacing chose, so it must come after that call.
			SetFacingLeft(!IsFacingLeft());
		}
		_renderer.SetAlpha(Alpha);
		return true;
	}

	void GemCollectible::OnUpdate(float timeMult)
	{
		CollectibleBase::OnUpdate(timeMult);
		if (_collectDelay > 0.0f) {
			_collectDelay -= timeMult;
		}
	}

	void GemCollectible::OnUpdateHitbox()
	{
		UpdateHitbox(20, 20);
	}

	void GemCollectible::OnCollect(Player* player)
	{
		if (_collectDelay > 0.0f) {
			return;
		}
		player->AddGems(_gemType, 1);
		CollectibleBase::OnCollect(player);
	}

	void GemCollectible::OnSerialize(Haxel::IO::Stream& dest)
	{
		CollectibleBase::OnSerialize(dest);
		dest.WriteValue<float>(_collectDelay);
	}

	void GemCollectible::OnDeserialize(Haxel::IO::Stream& src)
	{
		CollectibleBase::OnDeserialize(src);
		const float collectDelay = src.ReadValue<float>();
		// A rejected value leaves the current delay in force and is only logged.
		if (!ApplyStoredFloat(_collectDelay, collectDelay)) {
			LOGW("The state of a gem holds a collect delay that is not a number; it was left as it was");
		}
	}
}
