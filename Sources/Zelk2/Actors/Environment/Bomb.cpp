/*
 * Runs a bomb from activation to blast. The constructor draws a random fuse, OnActivated picks the
 * look, and OnUpdate moves the bomb before it burns the fuse, so a frozen bomb still falls. A
 * spent fuse calls Perish, and OnPerish does the damage, the explosion and the sound.
 */
#include "Zelk2/Actors/Environment/Bomb.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/Stream.h"
#include "Vorn/Base/Random.h"
#include "Zelk2/Actors/Explosion.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace Zelk2::Actors::Environment
{
	namespace
	{
		constexpr float Bounce = 0.3f;
		constexpr std::int32_t BlastDamage = 1;
		constexpr float BlastPush = 8.0f;

		/** A coordinate in whole pixels, kept inside the int32 range (0 for one that is not a number). */
		std::int32_t wholePixels(float value) noexcept
		{
			// The largest float below 2^31; a limit of 2^31 itself would overflow the cast to
			// int32.
			constexpr float limit = 2147483520.0f;
			return (value == value ? std::int32_t(std::clamp(value, -limit, limit)) : 0);
		}
	}

	Bomb::Bomb() : _fuseTime(Vorn::Random().NextFloatRange(40.0f, 90.0f)) {}

	Bomb::~Bomb() = default;

	void Bomb::Preload(const ActorActivationDetails& details)
	{
		PreloadKindMetadata(details, 0, Content::Looks, {});
	}

	bool Bomb::OnActivated(const ActorActivationDetails& details)
	{
		static constexpr std::uint8_t NoParams[EventParameterSize] = {};
		const std::uint8_t* params = (details.EventParams != nullptr ? details.EventParams : NoParams);
		SetFacingLeft(params[1] != 0);
		_restitution = Bounce;
		// Damage cannot destroy it: only its fuse.
		_hitPoints = INT_MAX;
		// An unknown look leaves the bomb without metadata or animation, but it still falls, burns
		// and explodes.
		const Haxel::Containers::StringView look = FindKindMetadata(Content::Looks, params[0], {});
		if (!look.empty()) {
			RequestMetadata(look);
			SetAnimation(Content::Burning);
		}
		return true;
	}

	void Bomb::OnUpdate(float timeMult)
	{
		Tiles::TileCollisionParams params;
		params.Downwards = (_velocity.Y >= 0.0f);
		UpdateMovement(timeMult, params);
		OnUpdateHitbox();
		if (_freezeFrames > 0.0f) {
			_freezeFrames -= timeMult;
			if (_freezeFrames > 0.0f) {
				_renderer.SetRendererType(RendererType::FrozenMask);
				// A frozen fuse does not burn.
				return;
			}
			// The frame that ends the freeze falls through and burns the fuse by its full
			// timeMult.
			BreakIce();
		}
		_fuseTime -= timeMult;
		if (_fuseTime <= 0.0f) {
			Perish();
		}
	}

	void Bomb::OnUpdateHitbox()
	{
		UpdateHitbox(6, 6);
	}

	bool Bomb::OnPerish(ActorBase* collider)
	{
		if (_level != nullptr) {
			const Vorn::Vector2f at = _position;
			_level->ForEachActorInRadius(at.X, at.Y, BlastRadius, [at](ActorBase* actor) {
				Player* player = (actor != nullptr ? actor->As<Player>() : nullptr);
				// The push points away from the bomb: with the bomb at X 100 and a player at 80 it
				// is -8, to the left.
				if (player != nullptr && !(player->_sugarRushLeft > 0.0f)) {
					player->TakeDamage(BlastDamage, at.X > player->_position.X ? -BlastPush : BlastPush);
				}
				return true;
			});
			Explosion::CreateDefault(_level, Vorn::Vector3i(wholePixels(at.X), wholePixels(at.Y), std::int32_t(_renderer.GetLayer())),
				Explosion::SmallLight);
			_level->PlayCommonSfx("Bomb", Vorn::Vector3f(at.X, at.Y, 0.0f), 1.0f, 1.0f);
		}
		return ActorBase::OnPerish(collider);
	}

	void Bomb::OnSerialize(Haxel::IO::Stream& dest)
	{
		ActorBase::OnSerialize(dest);
		// OnDeserialize reads in this same order, base state first and then the fuse.
		dest.WriteValue<float>(_fuseTime);
	}

	void Bomb::OnDeserialize(Haxel::IO::Stream& src)
	{
		ActorBase::OnDeserialize(src);
		const float fuseTime = src.ReadValue<float>();
		// A NaN or infinite fuse would never count down to 0, so the bomb keeps the constructor's
		// random one.
		if (std::isfinite(fuseTime)) {
			_fuseTime = fuseTime;
		} else {
			LOGW("The state of a bomb holds a fuse that is not a number; it was left as it was");
		}
	}
}
