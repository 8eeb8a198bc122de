// The event tiles that act on the character directly as it passes: water surfaces, ambient light,
// weapon switches, poles, tubes, kill zones, broadcasts, camera limits, texts, level exits paid with
// coins, modifier removal, morphs, triggers and warps; and the areas that act while the character
// overlaps them: float-up, belts and water surfaces. The frame samples its path since the frame's
// start so that a fast character does not skip a tile, but at most MaxEventTileSamples points.

#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Actors/Player/PlayerAnimationStates.h"
#include "Zelk2/Actors/Player/PlayerPhysics.h"

#include "Zelk2/Events/EventMap.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace Zelk2::Actors
{
	using namespace PlayerAnimationStates;
	using namespace PlayerPhysics;

	namespace
	{
		/** Entering a tile, staying in it (its continuous effects). */
		constexpr std::uint32_t EnteringTile = 0x1;
		constexpr std::uint32_t StayingInTile = 0x2;
		/** One sample of the path per this many pixels. */
		constexpr float SampleSpacing = 16.0f;
		constexpr AnimState TubeAnimation = AnimState(7);

		/** The transitions of a level exit and of a warp: a script's broadcast waits until they are over. */
		constexpr std::uint32_t ExitTransitions[] = {0x40000013, 0x40000014, 0x40000017, 0x40000018};
		/** The uncancellable transitions a warp tile still takes the character out of. */
		constexpr std::uint32_t WarpInterruptible[] = {7, 0x40000, 0x40000004, 0x40000005, 0x40000006, 0x40000009, 0x40000030};

		bool isOneOf(const Resources::AnimationEntry* transition, const std::uint32_t* first, const std::uint32_t* last) noexcept
		{
			return transition != nullptr && std::find(first, last, transition->State) != last;
		}

		/**
			The event-map cell of `pos` as the event map addresses it: the coordinates truncated to whole
			pixels, divided by 32 towards zero. A coordinate beyond the int range lands far outside any map.
		*/
		std::int32_t wholePixelsOrNone(float v) noexcept
		{
			// The largest float below 2^31.
			constexpr float limit = 2147483520.0f;
			return (v == v ? std::int32_t(std::clamp(v, -limit, limit)) : INT_MIN);
		}

		Vorn::Vector2i eventTileOf(const Vorn::Vector2f& pos) noexcept
		{
			const std::int32_t x = wholePixelsOrNone(pos.X);
			const std::int32_t y = wholePixelsOrNone(pos.Y);
			return Vorn::Vector2i(x == INT_MIN ? INT_MIN : x / 32, y == INT_MIN ? INT_MIN : y / 32);
		}

		std::int32_t u8(const std::uint8_t* params, std::size_t index) noexcept
		{
			return std::int32_t(params[index]);
		}

		std::int32_t s8(const std::uint8_t* params, std::size_t index) noexcept
		{
			return std::int32_t(std::int8_t(params[index]));
		}
	}

	bool Player::UpdateEventTiles(float timeMult)
	{
		_isInFloatArea = false;
		bool canFire = true;
		std::int32_t waterSurfaceY = -1;
		// The level puts a character back onto the exit it came through as the bonus-warp area's own.
		if (_isOnUnleftExit) {
			_isInBonusWarpArea = true;
			_isOnUnleftExit = false;
		}

		Events::EventMap* events = _level->GetEventMap();
		const Vorn::Vector2f start = _framePosition;
		const Vorn::Vector2f path = _position - start;
		const float distance = std::max(std::fabs(path.X), std::fabs(path.Y));
		std::int32_t samples = 1;
		if (distance > SampleSpacing) {
			// A distance that is not a number samples the position alone.
			samples = (distance == distance ? std::int32_t(std::min(std::floor(distance / SampleSpacing) + 1.0f, float(MaxEventTileSamples))) : 1);
		}
		Vorn::Vector2f points[MaxEventTileSamples];
		for (std::int32_t i = 1; i <= samples; i++) {
			points[i - 1] = (i == samples ? _position : start + path * (float(i) / float(samples)));
		}

		if (events != nullptr) {
			bool stopped = false;
			for (std::int32_t i = 1; i <= samples && !stopped; i++) {
				const Vorn::Vector2f& point = points[i - 1];
				const Vorn::Vector2i tile = eventTileOf(point);
				const bool entering = (tile != _lastEventTile);
				_lastEventTile = tile;
				if (i < samples) {
					if (entering && HandleEventTiles(EnteringTile, canFire, waterSurfaceY, point)) {
						stopped = true;
						// The walk ended short of the position: the continuous effects there still apply.
						HandleEventTiles(StayingInTile, canFire, waterSurfaceY, _position);
					}
				} else {
					HandleEventTiles(entering ? EnteringTile | StayingInTile : StayingInTile, canFire, waterSurfaceY, _position);
				}
			}
			if (events->GetEventByPosition(_position.X, _position.Y, nullptr) != EventType::EndOfLevel) {
				_isInBonusWarpArea = false;
			}

			const bool reforged = _level->IsReforged();
			const float g = _level->GetGravity();

			// Float-up areas lift the character wherever its path crossed one.
			const bool ledgeClimb = (_transition != nullptr && _transition->State == std::uint32_t(LedgeClimbTransition));
			if (!_isOnPole && !ledgeClimb && !(reforged && _currentSpecialMove == SpecialMoveType::Buttstomp)) {
				for (std::int32_t i = 0; i < samples; i++) {
					if (events->GetEventByPosition(points[i].X, points[i].Y, nullptr) != EventType::Updraft) {
						continue;
					}
					if (_pinballLockTime <= 0.0f || _velocity.Y < 0.0f) {
						const std::uint32_t state = (_animation != nullptr ? _animation->State : 0);
						if (_currentSpecialMove == SpecialMoveType::Buttstomp) {
							_isInFloatArea = true;
						} else if ((state & StateCopter) != 0) {
							_velocity.Y = std::max(_velocity.Y - CopterFloatUpFactor * g * timeMult, -FloatUpMostRiseSpeed);
						} else if (!reforged) {
							if (GetState(ActorState::Gravity) || _inWater) {
								_velocity.Y = -Legacy::FloatUpSpeed;
								_pushForce.Y = 0.0f;
								_isJumpCutArmed = true;
								_isInFloatArea = true;
							} else {
								_velocity.Y = std::max(_velocity.Y - g * timeMult, -FloatUpMostRiseSpeed);
							}
						} else if (GetState(ActorState::Gravity)) {
							_pushForce.Y = -Reforged::FloatUpPushFactor * g * timeMult;
							_velocity.Y = std::min(_velocity.Y, g * timeMult);
						} else {
							_velocity.Y = std::max(_velocity.Y - g * timeMult, -FloatUpMostRiseSpeed);
						}
					}
					break;
				}
			}

			// Belts: an area that carries what overlaps it, and the belt floor under the feet.
			const float m = BeltProbeMargin;
			const Vorn::Vector2f probes[] = {_position, Vorn::Vector2f(_hitbox.L - m, _hitbox.T - m), Vorn::Vector2f(_hitbox.R + m, _hitbox.T - m),
				Vorn::Vector2f(_hitbox.R + m, _hitbox.B + m), Vorn::Vector2f(_hitbox.L - m, _hitbox.B + m)};
			for (const Vorn::Vector2f& probe : probes) {
				std::uint8_t* params = nullptr;
				if (events->GetEventByPosition(probe.X, probe.Y, &params) == EventType::Push && params != nullptr && (params[4] != 0 || params[5] != 0)) {
					Tiles::TileCollisionParams moveParams;
					moveParams.Downwards = (_velocity.Y >= 0.0f);
					TryMoveByWithParams(moveParams,
						float(u8(params, 5) - u8(params, 4)) * (reforged ? Reforged::BeltAreaSpeed : Legacy::BeltAreaSpeed) * timeMult, 0.0f);
					break;
				}
			}
			std::uint8_t* floor = nullptr;
			if (GetState(ActorState::Grounded) && events->GetEventByPosition(_position.X, _position.Y + 32.0f, &floor) == EventType::Push &&
				floor != nullptr) {
				if (floor[0] != 0 || floor[1] != 0) {
					TryMoveBy(
						Vorn::Vector2f(float(u8(floor, 1) - u8(floor, 0)) * (reforged ? Reforged::BeltFloorSpeed : Legacy::BeltFloorSpeed) * timeMult, 0.0f));
				}
				// Legacy gameplay reads these two as the belt's acceleration in the movement step instead.
				if (reforged && (floor[2] != 0 || floor[3] != 0)) {
					_velocity.X += float(u8(floor, 3) - u8(floor, 2)) * Reforged::BeltFloorAcceleration;
				}
			}
		}

		// The water surface of event 32 tiles: splashes where the character enters and leaves it.
		if (waterSurfaceY != -1) {
			if (_waterSurfaceY == -1) {
				OnWaterSplash(Vorn::Vector2f(_position.X, float(waterSurfaceY)), true);
			}
			_waterSurfaceY = waterSurfaceY;
		} else if (_waterSurfaceY != -1) {
			OnWaterSplash(Vorn::Vector2f(_position.X, float(_waterSurfaceY)), false);
			_waterSurfaceY = -1;
		}
		return canFire;
	}

	bool Player::HandleEventTiles(std::uint32_t flags, bool& canFire, std::int32_t& waterSurfaceY, Vorn::Vector2f pos)
	{
		Events::EventMap* events = _level->GetEventMap();
		if (events == nullptr) {
			return false;
		}
		// The map answers the kill zone itself for a row below its last one (with the layout mode that
		// kills), a row that has no tile and so no parameters: "greater than" the height, as the map's
		// own rows end there.
		static std::uint8_t noParams[EventParameterSize] = {};
		std::uint8_t* params = nullptr;
		const EventType type = events->GetEventByPosition(pos.X, pos.Y, &params);
		if (type == EventType::Empty) {
			return false;
		}
		if (params == nullptr) {
			std::fill(std::begin(noParams), std::end(noParams), std::uint8_t(0));
			params = noParams;
		}
		const Vorn::Vector2i tile = eventTileOf(pos);

		if ((flags & StayingInTile) != 0) {
			switch (type) {
				case EventType::LocalWater: waterSurfaceY = tile.Y * 32 + s8(params, 0); return false;
				case EventType::AmbientLight: _level->SetAmbientLight(this, float(u8(params, 0)) / 255.0f); return false;
				case EventType::WeaponsControl:
					if (params[0] == 0) {
						canFire = false;
					}
					if (flags == StayingInTile) {
						return false;
					}
					if (params[0] == 1) {
						_isWeaponsEnabled = true;
					} else if (params[0] == 2) {
						_isWeaponsEnabled = false;
					}
					return false;
				default: break;
			}
		}
		if ((flags & EnteringTile) == 0) {
			return false;
		}

		switch (type) {
			case EventType::PoleHorizontal: return StartPole(true, pos);
			case EventType::PoleVertical: return StartPole(false, pos);
			case EventType::Tube: {
				const bool tileCollisions = GetState(ActorState::TileCollisions);
				if ((params[5] == 0) != tileCollisions) {
					return false;
				}
				if (_currentSpecialMove != SpecialMoveType::None) {
					EndSpecialMove();
				}
				if (_metadata != nullptr) {
					SetAnimation(TubeAnimation);
				}
				SetState(ActorState::Grounded, false);
				_controllable = false;
				if (_level->IsReforged()) {
					SetState(ActorState::Gravity, false);
				}
				_velocity.X = float(s8(params, 0)) * TubeSpeedUnit;
				_velocity.Y = float(s8(params, 1)) * TubeSpeedUnit;
				const float centreX = float(tile.X * 32 + 16);
				const float tubeY = float(tile.Y * 32 + 15);
				if (_velocity.X != 0.0f && _velocity.Y == 0.0f) {
					SetPosition(Vorn::Vector2f(pos.X, tubeY));
				} else if (_velocity.X != 0.0f && _velocity.Y != 0.0f) {
					// A diagonal tube entered during a flight keeps the character on the flight's line.
					if (_noControlFlightTime <= 0.0f) {
						SetPosition(Vorn::Vector2f(centreX, tubeY));
					}
				} else {
					SetPosition(Vorn::Vector2f(centreX, pos.Y));
				}
				if (params[4] != 0) {
					SetState(ActorState::TileCollisions, false);
					_noControlFlightTime = TubeFlightFrames;
				} else {
					SetState(ActorState::TileCollisions, true);
					_noControlFlightTime = TubeShortFlightFrames;
				}
				return true;
			}
			case EventType::KillZone: TakeDamage(INT_MAX, 0.0f, true); return true;
			case EventType::WaterLevel:
			case EventType::RollingRockTrigger: _level->BroadcastTriggeredEvent(this, type, params); return false;
			case EventType::CameraLimit: {
				const std::int32_t left = std::int32_t(params[0] | params[1] << 8);
				const std::int32_t width = std::int32_t(params[2] | params[3] << 8);
				_level->LimitCameraView(this, _position, (left != 0 ? left * 32 : tile.X * 32), width * 32);
				return false;
			}
			case EventType::ShowText: {
				_level->ShowLevelText(_level->GetLevelText(params[0], params[1] != 0 ? std::int32_t(params[1]) : -1, '|'));
				if (params[2] != 0) {
					// A text shown once: its tile forgets it.
					events->WriteEventTile(tile.X, tile.Y, EventType::Empty, ActorState::None, nullptr);
				}
				return false;
			}
			case EventType::EndOfLevel: {
				if (_levelExiting != 0 || _isInBonusWarpArea) {
					return false;
				}
				const ExitType exitType = ExitType(params[0] | (params[1] != 0 ? 0x80 : 0));
				const Haxel::Containers::StringView nextLevel = (params[2] != 0 ? _level->GetLevelText(params[2], params[3], '|') : Haxel::Containers::StringView());
				// The text view is the level's own; it is copied before the level changes anything.
				const Haxel::Containers::String name(nextLevel);
				if (!_level->CanChangeToLevel(exitType, name)) {
					return false;
				}
				const std::int32_t cost = std::int32_t(params[4] | params[5] << 8);
				if (_inventory.coins >= cost) {
					_inventory.coins -= cost;
					_level->BeginLevelChange(this, exitType, name);
					return true;
				}
				if (_bonusWarpCooldown <= 0.0f) {
					_level->HandlePlayerCoins(this, _inventory.coins, _inventory.coins);
					PlaySfxAtPosition(PlayerSounds::BonusWarpNotEnoughCoins, 1.0f);
					_bonusWarpCooldown = BonusWarpRetryFrames;
				}
				return false;
			}
			case EventType::CallScript: {
				if (!isOneOf(_transition, std::begin(ExitTransitions), std::end(ExitTransitions))) {
					_level->BroadcastTriggeredEvent(this, type, params);
				}
				return false;
			}
			case EventType::ActivateBoss: {
				_level->BroadcastTriggeredEvent(this, type, params);
				// A sugar rush does not carry into a boss fight.
				_sugarRushLeft = std::min(_sugarRushLeft, 1.0f);
				return false;
			}
			case EventType::RemoveFlight: {
				if ((_activeModifier == Modifier::Airboard || _activeModifier == Modifier::Copter) && !_isFlightCheat) {
					SetModifier(Modifier::None);
				}
				return false;
			}
			case EventType::RevertMorph: return (_playerTypeOriginal != _playerType && MorphTo(_playerTypeOriginal));
			case EventType::MorphZivo: return (_playerType != PlayerType::Zivo && MorphTo(PlayerType::Zivo));
			case EventType::WeaponsControl: {
				if (params[0] == 1) {
					_isWeaponsEnabled = true;
				} else if (params[0] == 2) {
					_isWeaponsEnabled = false;
				}
				return false;
			}
			case EventType::TriggerZone: _level->SetTrigger(params[0], params[1] != 0); return false;
			case EventType::WarpOrigin: {
				if (_transition != nullptr && !_transitionCancellable &&
					!isOneOf(_transition, std::begin(WarpInterruptible), std::end(WarpInterruptible))) {
					return false;
				}
				const Vorn::Vector2f target = events->GetWarpTarget(params[0]);
				if (!(target.X >= 0.0f && target.Y >= 0.0f)) {
					return false;
				}
				WarpFlags warpFlags = WarpFlags::Default;
				if (params[1] != 0) {
					warpFlags |= WarpFlags::Fast;
				}
				if (params[2] != 0) {
					warpFlags |= WarpFlags::CountsLap;
				}
				WarpToPosition(target, warpFlags);
				return true;
			}
			default: return false;
		}
	}
}
