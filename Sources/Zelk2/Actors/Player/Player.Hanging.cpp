// Three ways the character leaves walking and falling without a modifier: the copter ears' hover (Zelk
// and Ivra), hanging from the tile map's hooks and vines, and swinging around the poles of event
// tiles 11 and 12 with the boost of the release. The inputs that start a hover or let go of a hang
// belong to the movement (Player.Movement.cpp); the swinging vine places the character itself.

#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Actors/Player/PlayerAnimationStates.h"
#include "Zelk2/Actors/Player/PlayerPhysics.h"

#include "Zelk2/Events/EventMap.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/Tiles/TileCollisionParams.h"
#include "Zelk2/Tiles/TileMap.h"
#include "Zelk2/Tiles/TileSet.h"

#include <algorithm>
#include <cmath>

namespace Zelk2::Actors
{
	using namespace PlayerAnimationStates;
	using namespace PlayerPhysics;

	namespace
	{
		/** How far the hands are fitted down onto the hang pixels at most. */
		constexpr std::int32_t FitReach = 32;

		constexpr AnimState VerticalPoleFirstSwing = AnimState(0x4000000E);
		constexpr AnimState HorizontalPoleFirstSwing = AnimState(0x4000000D);
		constexpr AnimState VerticalPoleSwing = AnimState(0x4000000C);
		constexpr AnimState HorizontalPoleSwing = AnimState(0x4000000B);
		/** The dash out of a horizontal pole. */
		constexpr AnimState HorizontalPoleRelease = AnimState(7);

		/** One pixel row of the hang search: its nearest pixel to the character and that pixel's hang kind. */
		struct HangRow
		{
			bool Found = false;
			std::int32_t X = 0;
			float Distance = 0.0f;
			std::uint8_t Kind = 0;
		};

		/** x / 32 rounded down, also for a negative x. */
		constexpr std::int32_t tileOf(std::int32_t x) noexcept
		{
			return (x >= 0 ? x / 32 : -((-x + 31) / 32));
		}

		/** The tile holding level coordinate `v`, rounded down; a value beyond the int range (or not a number) lands on a far-away tile. */
		std::int32_t tileOf(float v) noexcept
		{
			const float tile = std::floor(v / 32.0f);
			return (tile == tile ? std::int32_t(std::clamp(tile, -67108864.0f, 67108864.0f)) : 0);
		}
	}

	// ---- Copter ears ---------------------------------------------------------------------------

	void Player::UpdateCopterEars(float timeMult)
	{
		// The copter ears' hover: it needs the copter time its start gave, and ends on landing or hanging.
		if (_activeModifier == Modifier::Copter || _activeModifier == Modifier::LizardCopter || _animation == nullptr) {
			return;
		}
		const std::uint32_t state = _animation->State;
		bool ends = false;
		if ((state & StateCopter) != 0) {
			_isFlightCheat = false;
			ends = IsGrounded() || _suspendType != SuspendType::None || _copterFramesLeft <= 0.0f;
			_copterFramesLeft = std::max(0.0f, _copterFramesLeft - timeMult);
			if (!_level->IsReforged()) {
				SetState(ActorState::Gravity, false);
				_velocity.Y = std::min(_velocity.Y + Legacy::CopterEarsGravity * timeMult, Legacy::CopterEarsFallSpeed);
			} else {
				_velocity.Y = std::min(_velocity.Y + _level->GetGravity() * timeMult, Reforged::CopterEarsFallSpeed);
			}
		} else if ((state & StateFall) != 0 && _copterFramesLeft > 0.0f) {
			ends = true;
		}
		if (ends) {
			_copterFramesLeft = 0.0f;
			SetAnimation(AnimState(state & ~StateCopter));
			if (!_isOnPole) {
				SetState(ActorState::Gravity, true);
			}
		}
	}

	// ---- Hanging ------------------------------------------------------------------------------

	void Player::UpdateHanging(float timeMult)
	{
		Tiles::TileMap* tileMap = _level->GetTileMap();
		if (tileMap == nullptr) {
			return;
		}
		const float handsY = _position.Y - 1.0f;
		const SuspendType current = _suspendType;
		const bool hanging = (current == SuspendType::Hook || current == SuspendType::Vine);
		const std::uint8_t kind = tileMap->GetTileHangType(_position.X, handsY);

		// Lets go: the hang ends and gravity returns, unless the hover or the buttstomp keeps it off.
		auto letGo = [this]() {
			_suspendType = SuspendType::None;
			_hangCooldown = HangLetGoCooldown;
			const std::uint32_t state = (_animation != nullptr ? _animation->State : 0);
			if ((state & (StateCopter | StateButtstomp)) == 0 && !_isOnPole) {
				SetState(ActorState::Gravity, true);
			}
		};

		auto attach = [&](std::uint8_t hangKind, Vorn::Vector2f offset) {
			if (_playerType == PlayerType::Zivo || _freezeFrames > 0.0f) {
				letGo();
				return;
			}
			if (_currentSpecialMove != SpecialMoveType::None) {
				if (!_level->IsReforged() && _currentSpecialMove == SpecialMoveType::Buttstomp && hangKind == std::uint8_t(SuspendType::Hook)) {
					EndSpecialMove();
				} else {
					return;
				}
			}
			if ((offset.X != 0.0f || offset.Y != 0.0f) && !TryMoveBy(offset)) {
				return;
			}
			SetState(ActorState::Gravity, false);
			_suspendType = SuspendType(hangKind);
			if (_velocity.Y > 0.0f && _suspendType == SuspendType::Hook) {
				PlaySfx(PlayerSounds::HookAttach, 0.8f, 1.2f);
			}
			_velocity.Y = 0.0f;
			_pushForce.Y = 0.0f;
			_isFreefall = false;
			_isSpringJump = false;
			_copterFramesLeft = 0.0f;
			if (_suspendType == SuspendType::Vine || _isFireHeld) {
				_velocity.X = 0.0f;
				_pushForce.X = 0.0f;
			}

			// The hands go onto the hang pixels: down to the first, then along them to their lowest.
			std::int32_t moved = 0;
			bool found = false;
			for (; moved <= FitReach; moved++) {
				if (tileMap->GetTileHangType(_position.X, _position.Y - 1.0f) != 0) {
					found = true;
					break;
				}
				if (moved == FitReach) {
					break;
				}
				MoveBy(Vorn::Vector2f(0.0f, 1.0f));
			}
			if (!found) {
				MoveBy(Vorn::Vector2f(0.0f, -float(moved)));
				_suspendType = SuspendType::None;
				SetState(ActorState::Gravity, true);
				return;
			}
			for (std::int32_t i = 0; i < 2 * FitReach && tileMap->GetTileHangType(_position.X, _position.Y - 1.0f) != 0; i++) {
				MoveBy(Vorn::Vector2f(0.0f, 1.0f));
			}
			MoveBy(Vorn::Vector2f(0.0f, -1.0f));
			if (_metadata != nullptr) {
				SetAnimation(AnimState(StateHang));
			}
		};

		if (hanging) {
			if (kind == std::uint8_t(current)) {
				return;
			}
			if (kind == 0) {
				letGo();
			} else {
				attach(kind, Vorn::Vector2f());
			}
			return;
		}

		// The search: the box above the head, bottom tile row first, each pixel row its pixel nearest in x.
		const std::int32_t layerIndex = tileMap->GetSpriteLayerIndex();
		if (layerIndex == Tiles::TileMap::NoSpriteLayer) {
			return;
		}
		const Tiles::TileMapLayer& layer = tileMap->GetLayers()[std::size_t(layerIndex)];
		if (layer.Width <= 0 || layer.Height <= 0) {
			return;
		}
		const float a = std::fabs(_velocity.Y) * timeMult;
		float above, below;
		if (_velocity.Y > 0.0f) {
			above = HangSearchTopFalling + a;
			below = HangSearchBottomFalling;
		} else if (_velocity.Y == 0.0f) {
			above = HangSearchTopStill;
			below = HangSearchBottomStill;
		} else if (IsGrounded()) {
			above = HangSearchTopStill;
			below = a - HangSearchRisingBottomMargin;
		} else {
			above = HangSearchTopAirborne;
			below = a - HangSearchRisingBottomMargin;
		}
		const float levelRight = float(layer.Width) * 32.0f - 1.0f;
		const float levelBottom = float(layer.Height) * 32.0f - 1.0f;
		const float boxLeft = std::clamp(std::ceil(_position.X - HangSearchHalfWidth), 0.0f, levelRight);
		const float boxRight = std::clamp(std::floor(_position.X + HangSearchHalfWidth), 0.0f, levelRight);
		const float boxTop = std::clamp(std::ceil(handsY - above), 0.0f, levelBottom);
		const float boxBottom = std::clamp(std::floor(handsY + below), 0.0f, levelBottom);
		// Not a number, or a box outside the layer, finds nothing.
		if (!(boxLeft <= boxRight && boxTop <= boxBottom) ||
			!(_position.X - HangSearchHalfWidth <= levelRight && _position.X + HangSearchHalfWidth >= 0.0f) ||
			!(handsY + below >= 0.0f && handsY - above <= levelBottom)) {
			return;
		}
		const std::int32_t x0 = std::int32_t(boxLeft), x1 = std::int32_t(boxRight);
		const std::int32_t y0 = std::int32_t(boxTop), y1 = std::int32_t(boxBottom);

		for (std::int32_t ty = tileOf(y1); ty >= tileOf(y0); ty--) {
			HangRow rows[32];
			const std::int32_t rowFirst = std::max(y0, ty * 32);
			const std::int32_t rowLast = std::min(y1, ty * 32 + 31);
			for (std::int32_t tx = tileOf(x0); tx <= tileOf(x1); tx++) {
				const Tiles::LayerTile* tile = tileMap->GetTile(layerIndex, std::uint64_t(ty) * std::uint64_t(layer.Width) + std::uint64_t(tx));
				if (tile == nullptr || tile->HangType == 0) {
					continue;
				}
				std::int32_t tileInSet;
				const Tiles::TileSetPart* part = tileMap->ResolveTile(tileMap->ResolveAnimatedTile(tile->TileId), tileInSet);
				if (part == nullptr || part->Data == nullptr || tileInSet < 0 || tileInSet >= part->Data->TileCount ||
					!part->Data->HasMaskBytes(tileInSet)) {
					continue;
				}
				const std::uint8_t* mask = part->Data->Mask.get() + std::size_t(tileInSet) * Tiles::TileSet::MaskBytesPerTile;
				const std::int32_t columnFirst = std::max(x0, tx * 32);
				const std::int32_t columnLast = std::min(x1, tx * 32 + 31);
				for (std::int32_t py = rowFirst; py <= rowLast; py++) {
					std::int32_t maskRow = py - ty * 32;
					if ((tile->Flags & Tiles::LayerTileFlags::FlipY) != 0) {
						maskRow = 31 - maskRow;
					}
					const std::uint8_t* bytes = mask + std::size_t(maskRow) * 4;
					const std::uint32_t bits =
						std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24;
					if (bits == 0) {
						continue;
					}
					HangRow& row = rows[py - ty * 32];
					for (std::int32_t px = columnFirst; px <= columnLast; px++) {
						std::int32_t column = px - tx * 32;
						if ((tile->Flags & Tiles::LayerTileFlags::FlipX) != 0) {
							column = 31 - column;
						}
						if ((bits & (1u << column)) == 0) {
							continue;
						}
						const float distance = std::fabs(float(px) - _position.X);
						if (!row.Found || distance < row.Distance) {
							row.Found = true;
							row.X = px;
							row.Distance = distance;
							row.Kind = tile->HangType;
						}
					}
				}
			}
			for (std::int32_t py = rowLast; py >= rowFirst; py--) {
				const HangRow& row = rows[py - ty * 32];
				if (row.Found) {
					attach(row.Kind, Vorn::Vector2f(float(row.X) - _position.X, float(py) - handsY));
					return;
				}
			}
		}
	}

	// ---- Poles --------------------------------------------------------------------------------

	bool Player::StartPole(bool horizontal, const Vorn::Vector2f& pos)
	{
		const std::int32_t tx = tileOf(pos.X);
		const std::int32_t ty = tileOf(pos.Y);
		if (_isOnPole || _playerType == PlayerType::Zivo || _activeModifier == Modifier::Airboard || _activeModifier == Modifier::Copter ||
			(_poleCooldown > 0.0f && _lastPoleTile == Vorn::Vector2i(tx, ty))) {
			return false;
		}
		const bool reforged = _level->IsReforged();
		_poleCooldown = PoleTakenCooldown;
		_lastPoleTile = Vorn::Vector2i(tx, ty);

		PoleSwing swing;
		swing.Horizontal = horizontal;
		swing.SwingsLeft = PoleSwings;
		if (horizontal) {
			const float v = (std::fabs(_pushForce.X) > 1.0f ? _pushForce.X : _velocity.X);
			swing.Positive = (reforged ? v >= 0.0f : v > 0.0f);
			swing.EntrySpeed = _velocity.X;
		} else {
			swing.Positive = (_velocity.Y >= 0.0f);
			swing.EntrySpeed = _velocity.Y;
		}

		// The character swings around the tile's centre; in Reforged gameplay a pole two tiles thick keeps
		// the character where it came in across the pole.
		Vorn::Vector2f centre(float(tx * 32 + 16), float(ty * 32 + 16));
		if (reforged) {
			if (Events::EventMap* events = _level->GetEventMap()) {
				if (horizontal) {
					const std::int32_t neighbour = (pos.Y < centre.Y ? ty - 1 : ty + 1);
					if (events->GetEventByTile(tx, neighbour, nullptr) == EventType::PoleHorizontal) {
						centre.Y = pos.Y;
					}
				} else {
					const std::int32_t neighbour = (pos.X < centre.X ? tx - 1 : tx + 1);
					if (events->GetEventByTile(neighbour, ty, nullptr) == EventType::PoleVertical) {
						centre.X = pos.X;
					}
				}
			}
		}
		const Vorn::Vector2f shift = centre - _position;
		_position = centre;
		_framePosition = _framePosition + shift;
		_hitbox = Vorn::AABBf(_hitbox.L + shift.X, _hitbox.T + shift.Y, _hitbox.R + shift.X, _hitbox.B + shift.Y);
		if (!GetState(ActorState::NoTreeProxy)) {
			SetState(ActorState::Moved, true);
		}
		OnUpdateHitbox();

		SetState(ActorState::Gravity, false);
		_renderer.SetRotation(0.0f);
		_liftForce = 0.0f;
		_isOnPole = true;
		_poleEnteredBySpring = _isSpringJump;
		_velocity = Vorn::Vector2f();
		_pushForce = Vorn::Vector2f();
		if (_isBrakeTransition) {
			_isBrakeTransition = false;
			CancelTransition();
		}
		_dashTime = 0.0f;
		_pushFramesLeft = 0.0f;
		_copterFramesLeft = 0.0f;
		if (_metadata != nullptr && _animation != nullptr) {
			SetAnimation(AnimState(_animation->State & ~(StateButtstomp | StateSpecialPose)));
		}
		_controllable = false;
		_controllableTimeout = 0.0f;
		_currentSpecialMove = SpecialMoveType::None;

		// Control and the sound first: a pole whose swing cannot be shown goes on to the next swing at once.
		_controllableTimeout = PoleSwingControlFrames;
		PlaySfx(PlayerSounds::Pole, 0.8f, 0.6f);
		SetUncancellableTransition(horizontal ? HorizontalPoleFirstSwing : VerticalPoleFirstSwing, [this, swing]() { ContinuePoleSwing(swing); });
		return true;
	}

	void Player::ContinuePoleSwing(const PoleSwing& swing)
	{
		// Released already (by the timer, or by dying): the swing is over.
		if (!_isOnPole) {
			return;
		}
		if (_isBrakeTransition) {
			_isBrakeTransition = false;
			CancelTransition();
		}
		PoleSwing next = swing;
		next.SwingsLeft = PoleSwings;
		_controllableTimeout = PoleSwingControlFrames;
		PlaySfx(PlayerSounds::Pole, 1.0f, 0.6f);
		SetUncancellableTransition(swing.Horizontal ? HorizontalPoleSwing : VerticalPoleSwing, [this, next]() { UpdatePole(next); });
	}

	void Player::UpdatePole(const PoleSwing& swing)
	{
		// A release by the timer (the swing took longer than its control time) leaves nothing to do here.
		if (!_isOnPole) {
			return;
		}
		if (_isBrakeTransition) {
			_isBrakeTransition = false;
			CancelTransition();
		}
		if (swing.SwingsLeft >= 2) {
			PoleSwing next = swing;
			next.SwingsLeft--;
			_controllableTimeout = PoleSwingControlFrames;
			PlaySfx(PlayerSounds::Pole, 1.0f, 0.6f);
			SetUncancellableTransition(swing.Horizontal ? HorizontalPoleSwing : VerticalPoleSwing, [this, next]() { UpdatePole(next); });
			return;
		}

		const bool reforged = _level->IsReforged();
		const float d = (swing.Positive ? 1.0f : -1.0f);
		const float s = swing.EntrySpeed;
		SetState(ActorState::Gravity, true);
		_isOnPole = false;
		_wasMoving = false;
		if (!swing.Horizontal) {
			MoveBy(Vorn::Vector2f(0.0f, PoleReleaseDistance * d));
			if (reforged) {
				_pushForce.Y = Reforged::VerticalPolePush * d;
				_velocity.Y = Reforged::VerticalPoleSpeed * d + Reforged::VerticalPoleEntrySpeedFactor * s;
			} else {
				_pushForce.Y = 0.0f;
				_isJumpFromButton = false;
				// A pole reached in a spring jump throws as high as the spring would.
				_isJumpCut = !_poleEnteredBySpring;
				_velocity.Y = (std::fabs(s) + Legacy::VerticalPoleSpeed) * d;
			}
		} else {
			Tiles::TileCollisionParams params;
			params.Downwards = (_velocity.Y >= 0.0f);
			for (std::int32_t lift = 1; lift <= PoleReleaseMostLift; lift++) {
				if (TryMoveByWithParams(params, 0.0f, -float(lift))) {
					break;
				}
			}
			if (reforged) {
				_velocity.X = Reforged::HorizontalPoleSpeed * d + Reforged::HorizontalPoleEntrySpeedFactor * s;
				_pushForce.X = Reforged::HorizontalPolePush * d;
			} else {
				_pushForce.X = 0.0f;
				_isPoleDash = true;
				_velocity.X = std::min(std::fabs(s) + Legacy::HorizontalPoleSpeed, Legacy::HorizontalPoleMostSpeed) * d;
			}
			SetFacingLeft(d < 0.0f);
			_dashTime = PoleReleaseDashFrames;
			_isSpringDash = false;
			_controllable = false;
			_controllableTimeout = 0.0f;
			_currentSpecialMove = SpecialMoveType::None;
			SetTransition(HorizontalPoleRelease, true);
		}
		_controllableTimeout = PoleReleaseControlFrames;
		_poleCooldown = PoleLeftCooldown;
		PlaySfx(PlayerSounds::HookAttach, 0.8f, 1.2f);
	}
}
