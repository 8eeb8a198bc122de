/*
 * Places a spring, picks its animation and strength from the event parameters, and answers a
 * toucher with a launch vector. OnActivated settles the orientation first, because position,
 * hitbox, animation and strength all depend on it. Activate refuses while the spring is frozen or
 * cooling down; OnUpdate runs the cooldown out and completes a thaw that OnHandleCollision or
 * OnDeserialize began. The frozen state therefore moves from Placed through Thawed to None, and
 * the renderer changes back only on that last step.
 */
#include "Zelk2/Actors/Environment/Spring.h"

#include "Shared/IO/Stream.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Tiles/TileCollisionParams.h"
#include "Zelk2/Tiles/TileMap.h"

#include <algorithm>
#include <cmath>

namespace Zelk2::Actors::Environment
{
	namespace
	{

		constexpr float DefaultCooldown = 6.0f;
		constexpr std::int32_t LayerBelow = 8;
		/** Strengths by rule set, direction and kind (0, 1, 2; other kinds as 0). */
		constexpr float ReforgedHorizontal = 9.5f;
		constexpr float ReforgedVertical[] = {1.25f, 1.5f, 1.68f};
		constexpr float LegacyStrength[] = {18.666666f, 28.0f, 37.333332f};
		/** A spring with gravity settles by 4-pixel steps, then by single pixels, at most 40 pixels in all. */
		constexpr std::int32_t SettleSteps = 10;
		constexpr float SettleStep = 4.0f;
		constexpr float TileSize = 32.0f;
		/** A cooldown read back never exceeds the longest delay a spring can have. */
		constexpr float MaxCooldown = 255.0f;
	}

	Spring::Spring()
		: _keepSpeedX(false), _keepSpeedY(false), _kind(0), _orientation(0), _strength(0.0f), _delay(0), _frozenState(std::int32_t(FrozenState::None)),
		  _cooldown(0.0f)
	{
	}

	// The parts occupy separate bits for kinds 0 to 2, so they can be joined with OR. A sideways
	// spring of kind 1 gives 0x1000 | 2 × 1024 = 0x1800, and Activate adds 0x200 for its bounce,
	// 0x1A00.
	AnimState Spring::GetIdleState() const noexcept
	{
		std::int32_t base = Content::UpAnimation;
		if (_orientation == std::uint8_t(Orientation::Down)) {
			base = Content::DownAnimation;
		} else if (_orientation == std::uint8_t(Orientation::Right) || _orientation == std::uint8_t(Orientation::Left)) {
			base = Content::SideAnimation;
		}
		return AnimState(base | ((std::int32_t(_kind) + 1) * Content::KindAnimationStep));
	}

	bool Spring::OnActivated(const ActorActivationDetails& details)
	{
		// Without parameters every byte reads as zero: an upward spring of kind 0 with no gravity,
		// not frozen, and the default cooldown. In byte 2, bit 0x01 is gravity, 0x02 placed
		// frozen, and 0x04 and 0x08 the two keep-speed flags.
		static const std::uint8_t none[EventParameterSize] = {};
		const std::uint8_t* p = (details.EventParams != nullptr ? details.EventParams : none);
		_kind = p[0];
		_orientation = p[1];
		_keepSpeedX = (p[2] & 0x04) != 0;
		_keepSpeedY = (p[2] & 0x08) != 0;
		_frozenState = std::int32_t((p[2] & 0x02) != 0 ? FrozenState::Placed : FrozenState::None);
		_delay = p[3];
		SetState(ActorState::BoxOnlyCollisions, true);
		RequestMetadata(Content::MetadataPaths[0]);

		const float x = float(details.Position.X);
		const float y = float(details.Position.Y);
		// Snaps to the tile's corner, so an event anywhere in a tile gives the same spring. From
		// (70, 100) the corner is (64, 96), which puts a vertical spring at (80, 104) and a
		// horizontal one at (80, 112).
		const Vorn::Vector2f corner(std::trunc(x / TileSize) * TileSize, std::trunc(y / TileSize) * TileSize);
		// Resolves the wall-dependent values to plain Left or Right before anything else reads the
		// orientation; the later code compares only with those two. Without a tile map the space
		// counts as free.
		if (_orientation >= std::uint8_t(Orientation::RightUnlessWall)) {
			bool free = true;
			if (Tiles::TileMap* tiles = (_level != nullptr ? _level->GetTileMap() : nullptr)) {
				Tiles::TileCollisionParams params;
				params.Downwards = true;
				free = tiles->IsBoxFree(Vorn::AABBf(x + 6.0f, y - 2.0f, x + 26.0f, y), params);
			}
			const bool leftWhenFree = (_orientation == std::uint8_t(Orientation::LeftUnlessWall));
			// A free box gives Left for LeftUnlessWall and Right otherwise; a blocked box swaps
			// the two.
			_orientation = std::uint8_t(free == leftWhenFree ? Orientation::Left : Orientation::Right);
		}
		const bool horizontal = (_orientation == std::uint8_t(Orientation::Right) || _orientation == std::uint8_t(Orientation::Left));
		SetPosition(corner + (horizontal ? Vorn::Vector2f(16.0f, 16.0f) : Vorn::Vector2f(16.0f, 8.0f)));
		if (_orientation == std::uint8_t(Orientation::Left)) {
			SetFacingLeft(true);
		}

		SetState(ActorState::Gravity, (p[2] & 0x01) != 0);
		SetAnimation(GetIdleState());
		// Clamped at 0 before the cast, since a negative layer would wrap to a very high unsigned
		// one.
		_renderer.SetLayer(std::uint16_t(std::max(std::int32_t(_renderer.GetLayer()) - LayerBelow, 0)));

		// Kinds above 2 would index past the end of the strength tables, so they use entry 0.
		const std::size_t kind = (_kind < 3 ? _kind : 0);
		if (_level != nullptr && !_level->IsReforged()) {
			_strength = LegacyStrength[kind];
		} else {
			// A null level counts as reforged. Under those rules a horizontal spring has one
			// strength whatever its kind.
			_strength = (horizontal ? ReforgedHorizontal : ReforgedVertical[kind]);
		}

		if (GetState(ActorState::Gravity)) {
			OnUpdateHitbox();
			for (std::int32_t i = 0; i < SettleSteps; i++) {
				if (!TryMoveBy(Vorn::Vector2f(0.0f, SettleStep))) {
					// The inner loop continues from i, so the two loops share ten steps. If the
					// fourth 4-pixel step is blocked (i = 3), up to seven single pixels are tried
					// to close the remaining gap.
					for (std::int32_t j = i; j < SettleSteps && TryMoveBy(Vorn::Vector2f(0.0f, 1.0f)); j++) {
					}
					break;
				}
			}
		}

		if (_frozenState == std::int32_t(FrozenState::Placed)) {
			_renderer.SetRendererType(RendererType::FrozenMask);
			// While Freezable is off, OnHandleCollision skips the freezing rules; thawing turns it
			// on again.
			SetState(ActorState::Freezable, false);
		}
		return true;
	}

	void Spring::OnUpdateHitbox()
	{
		const float x = _position.X;
		const float y = _position.Y;
		if (_orientation == std::uint8_t(Orientation::Right)) {
			_hitbox = Vorn::AABBf(x - 8.0f, y - 10.0f, x, y + 10.0f);
		} else if (_orientation == std::uint8_t(Orientation::Left)) {
			_hitbox = Vorn::AABBf(x, y - 10.0f, x + 8.0f, y + 10.0f);
		} else {
			_hitbox = Vorn::AABBf(x - 10.0f, y, x + 10.0f, y + 8.0f);
		}
	}

	Vorn::Vector2f Spring::Activate()
	{
		if (_frozenState == std::int32_t(FrozenState::Placed) || _cooldown > 0.0f || _freezeFrames > 0.0f) {
			return Vorn::Vector2f(0.0f, 0.0f);
		}
		// Set before the vector is returned, so a second toucher in the same frame gets zero.
		_cooldown = (_delay != 0 ? float(_delay) : DefaultCooldown);
		SetUncancellableTransition(AnimState(std::int32_t(GetIdleState()) | Content::BounceAnimation));
		switch (Orientation(_orientation)) {
			case Orientation::Up:
				PlaySfxAtPosition(Content::UpSound);
				return Vorn::Vector2f(0.0f, -_strength);
			case Orientation::Down:
				PlaySfxAtPosition(Content::DownSound);
				return Vorn::Vector2f(0.0f, _strength);
			case Orientation::Right:
				PlaySfxAtPosition(Content::SideSound);
				return Vorn::Vector2f(_strength, 0.0f);
			case Orientation::Left:
				PlaySfxAtPosition(Content::SideSound);
				return Vorn::Vector2f(-_strength, 0.0f);
			default:
				return Vorn::Vector2f(0.0f, 0.0f);
		}
	}

	void Spring::OnUpdate(float timeMult)
	{
		// The standard step: movement, the hitbox and the frozen countdown.
		ActorBase::OnUpdate(timeMult);
		if (_cooldown > 0.0f) {
			_cooldown -= timeMult;
		}
		// Runs on the first update after a thaw and drops the frozen look once.
		if (_frozenState == std::int32_t(FrozenState::Thawed)) {
			_renderer.SetRendererType(RendererType::Default);
			_frozenState = std::int32_t(FrozenState::None);
		}
	}

	bool Spring::OnHandleCollision(ActorBase* other)
	{
		if (other == nullptr) {
			return false;
		}
		if (_frozenState == std::int32_t(FrozenState::Placed) &&
			(other->CastTo(TypeIds::ToasterShot) != nullptr || other->CastTo(TypeIds::FireShieldShot) != nullptr ||
				other->CastTo(TypeIds::ThunderboltShot) != nullptr)) {
			SetState(ActorState::Freezable, true);
			_frozenState = std::int32_t(FrozenState::Thawed);
		}
		// Tested after the thaw, so the shot that thawed the spring passes through the freezing
		// rules in the same call.
		if (GetState(ActorState::Freezable)) {
			HandleFreezeCollision(other);
		}
		return false;
	}

	void Spring::OnSerialize(Haxel::IO::Stream& dest)
	{
		ActorBase::OnSerialize(dest);
		dest.WriteValue<std::uint8_t>(std::uint8_t(_frozenState));
		dest.WriteValue<float>(_cooldown);
	}

	void Spring::OnDeserialize(Haxel::IO::Stream& src)
	{
		ActorBase::OnDeserialize(src);
		// The read order must match OnSerialize: the base record, one byte, then the float.
		const std::uint8_t frozen = src.ReadValue<std::uint8_t>();
		const float cooldown = src.ReadValue<float>();
		// A spring placed frozen that the record saw thawed comes back thawed; the record never freezes one.
		if (_frozenState == std::int32_t(FrozenState::Placed) && frozen != std::uint8_t(FrozenState::Placed)) {
			_frozenState = std::int32_t(FrozenState::Thawed);
		}
		// A NaN fails the comparison and becomes 0, as does a negative value.
		_cooldown = (cooldown > 0.0f ? std::min(cooldown, MaxCooldown) : 0.0f);
	}
}
