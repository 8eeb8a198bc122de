#include "Zelk2/Actors/Environment/PinballBumper.h"

#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Actors/Player/PlayerAnimationStates.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Resources/Metadata.h"

#include <algorithm>
#include <cmath>

namespace Zelk2::Actors::Environment
{
	namespace
	{
		constexpr float HitGain = 0.8f;
		constexpr std::int32_t HitScore = 500;
		/** Reforged: the throw's strength along the way from the centre, and the shares going into speed and force. */
		constexpr float ThrowStrength = 12.0f;
		constexpr float ThrowSpeedShare = 0.4f;
		constexpr float ThrowForceShare = 0.04f;
		/** Legacy: the speed is the offset from the centre (plus one pixel each way) scaled by this. */
		constexpr float LegacyThrowScale = 0.25f * 1.1666666f;
		/** Frames the player's own steering is held off after a throw. */
		constexpr float LockFrames = 10.0f;
		constexpr float IntensityFade = 0.01f;
		constexpr float BrightnessFade = 0.02f;
		constexpr float LightRadiusNear = 24.0f;
		constexpr float LightRadiusFar = 60.0f;

		/** An axis of the throw: speed and force pointing against it stop, then the throw adds to the speed. */
		void throwAxis(float n, float& speed, float& force) noexcept
		{
			if (n < 0.0f) {
				speed = std::min(speed, 0.0f);
				force = std::min(force, 0.0f);
			} else if (n > 0.0f) {
				speed = std::max(speed, 0.0f);
				force = std::max(force, 0.0f);
			}
			speed += ThrowSpeedShare * n;
		}
	}

	PinballBumper::PinballBumper() : _cooldown(0.0f), _lightIntensity(0.0f), _lightBrightness(0.0f) {}

	PinballBumper::~PinballBumper() = default;

	bool PinballBumper::OnActivated(const ActorActivationDetails& details)
	{
		SetState(ActorState::Solid | ActorState::Gravity | ActorState::TileCollisions, false);
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(AnimState(details.EventParams != nullptr ? details.EventParams[0] : 0));
		return true;
	}

	void PinballBumper::OnUpdate(float timeMult)
	{
		if (_freezeFrames > 0.0f) {
			_freezeFrames -= timeMult;
			if (_freezeFrames > 0.0f) {
				_renderer.SetRendererType(RendererType::FrozenMask);
			} else {
				BreakIce();
			}
		}

		if (_cooldown <= 0.0f) {
			if (_level != nullptr) {
				_level->ForEachActorInRadius(_position.X, _position.Y, Reach, [this, timeMult](ActorBase* actor) {
					if (Player* player = actor->As<Player>()) {
						Hit(*player, timeMult);
					}
					return true;
				});
			}
		} else {
			_cooldown -= timeMult;
		}

		_lightIntensity = std::max(_lightIntensity - IntensityFade * timeMult, 0.0f);
		_lightBrightness = std::max(_lightBrightness - BrightnessFade * timeMult, 0.0f);
	}

	void PinballBumper::Hit(Player& player, float timeMult)
	{
		_cooldown = HitCooldown;
		// A frozen bumper still throws, but it does not light up or move.
		if (_freezeFrames <= 0.0f) {
			if (_animation != nullptr) {
				SetTransition(AnimState(_animation->State | Content::HitBit), true);
			}
			_lightIntensity = HitLightIntensity;
			_lightBrightness = HitLightBrightness;
		}
		PlaySfxAtPosition(Content::Hit, HitGain);

		// The step that brought the player in is taken back first.
		player.TryMoveBy(Vorn::Vector2f(-player._velocity.X * timeMult, -player._velocity.Y * timeMult));

		const Vorn::Vector2f d = player._position - _position;
		const bool free = (player._activeModifier == Player::Modifier::None);
		if (_level != nullptr && _level->IsReforged()) {
			const float length = std::sqrt(d.X * d.X + d.Y * d.Y);
			// A player right at the centre has no way out but up.
			const Vorn::Vector2f n = (length > 0.0f && std::isfinite(length) ? d * (ThrowStrength / length) : Vorn::Vector2f(0.0f, -ThrowStrength));
			throwAxis(n.X, player._velocity.X, player._pushForce.X);
			throwAxis(n.Y, player._velocity.Y, player._pushForce.Y);
			if (free) {
				if (player._copterFramesLeft > 0.0f) {
					player._copterFramesLeft = 1.0f;
				}
				player._controllable = true;
				player.SetState(ActorState::Grounded, false);
				player._pinballLockTime = LockFrames;
				player._pushForce = player._pushForce + n * ThrowForceShare;
				if (player._currentSpecialMove != SpecialMoveType::None) {
					player.EndSpecialMove();
				}
			}
		} else {
			player._velocity = (d + Vorn::Vector2f(1.0f, 1.0f)) * LegacyThrowScale;
			if (free) {
				player._copterFramesLeft = 0.0f;
				if (player._animation != nullptr && (player._animation->State & PlayerAnimationStates::StateCopter) != 0) {
					player.SetAnimation(AnimState(player._animation->State & ~PlayerAnimationStates::StateCopter));
				}
				player._controllable = true;
				player._pinballLockTime = LockFrames;
				player.SetState(ActorState::Grounded, false);
				player.SetState(ActorState::Gravity, true);
				if (player._currentSpecialMove != SpecialMoveType::None) {
					player.EndSpecialMove();
				}
			}
		}

		player.AddScore(HitScore);
		if (_level != nullptr) {
			_level->HandlePlayerPushed(&player);
		}
	}

	void PinballBumper::OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		if (_lightIntensity > 0.0f) {
			LightEmitter& light = lights.emplace_back();
			light.Pos = _position;
			light.Intensity = _lightIntensity;
			light.Brightness = _lightBrightness;
			light.RadiusNear = LightRadiusNear;
			light.RadiusFar = LightRadiusFar;
		}
	}
}
