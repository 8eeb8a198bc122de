/*
 * Flies an enemy that hangs on a separate copter actor, which it spawns on activation and holds by
 * shared pointer. Each update runs the base movement first, moves the copter after it, then
 * measures the distance to the nearest living player and, each on its own countdown, starts a
 * throw or bends the flight towards that player. The end of the throw animation calls DropBomb.
 * The copter is given up either on deactivation or on death, and a death that is no crushing
 * spawns a walking Lizard in the same place.
 */
#include "Zelk2/Actors/Enemies/LizardFloat.h"

#include "Shared/IO/Stream.h"
#include "Vorn/Base/Random.h"
#include "Zelk2/Actors/Enemies/EnemyAim.h"
#include "Zelk2/Actors/Enemies/EnemySpawning.h"
#include "Zelk2/Actors/Enemies/Lizard.h"
#include "Zelk2/Actors/Environment/Bomb.h"
#include "Zelk2/Actors/Environment/Copter.h"
#include "Zelk2/Actors/Explosion.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Actors/Solid/PushBox.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <cmath>

namespace Zelk2::Actors::Enemies
{
	namespace
	{
		constexpr std::int32_t BaseHealth = 1;
		constexpr std::uint32_t Score = 200;
		constexpr float CopterBelow = 4.0f;
		constexpr std::int32_t CopterLayerBelow = 2;
		constexpr float SteerPull = 0.4f;
		constexpr float SteerFrames = 8.0f;
		/** A bomb leaves the hand this far ahead and above. */
		constexpr std::int32_t BombAhead = 30;
		constexpr std::int32_t BombAbove = 10;
		constexpr std::int32_t FallingOffKind = 7;
	}

	LizardFloat::LizardFloat() : _attackTime(0.0f), _steerTime(0.0f), _theme(0), _copterStaySeconds(0) {}

	LizardFloat::~LizardFloat() = default;

	void LizardFloat::Preload(const ActorActivationDetails& details)
	{
		const bool christmas = (details.EventParams != nullptr && details.EventParams[0] == ChristmasTheme);
		PreloadMetadata(christmas ? Content::MetadataPaths[0] : Content::MetadataPaths[1]);
	}

	bool LizardFloat::OnActivated(const ActorActivationDetails& details)
	{
		// Missing parameters read as zeros: the ordinary look, and a copter that ends with its
		// lizard.
		static constexpr std::uint8_t NoParams[EventParameterSize] = {};
		const std::uint8_t* params = (details.EventParams != nullptr ? details.EventParams : NoParams);
		_theme = params[0];
		_copterStaySeconds = params[1];
		SetState(ActorState::Gravity, false);
		SetState(ActorState::TileCollisions, _level != nullptr && _level->IsReforged());
		SetHealthByDifficulty(BaseHealth);
		_scoreValue = Score;
		RequestMetadata(_theme == ChristmasTheme ? Content::MetadataPaths[0] : Content::MetadataPaths[1]);
		SetFacingLeft(Vorn::Random().NextBool());
		SetAnimation(Content::Idle);

		std::uint8_t copterParams[EventParameterSize] = {};
		// Carried by its lizard.
		copterParams[0] = 1;
		_copter = SpawnIntoLevel<Environment::Copter>(_level,
			Vorn::Vector3i(WholePixels(_position.X), WholePixels(_position.Y), std::int32_t(_renderer.GetLayer()) - CopterLayerBelow), EventType::Empty,
			copterParams);
		return true;
	}

	void LizardFloat::MoveCopter()
	{
		if (_copter != nullptr) {
			Tiles::TileCollisionParams params;
			_copter->TryMoveTo(Vorn::Vector2f(_position.X, _position.Y + CopterBelow), 0x02, params);
		}
	}

	void LizardFloat::OnUpdate(float timeMult)
	{
		EnemyBase::OnUpdate(timeMult);
		MoveCopter();
		// The copter was moved before this check, so it stays attached to a frozen lizard, while
		// both countdowns stand still.
		if (_freezeFrames > 0.0f) {
			return;
		}
		SetState(ActorState::Grounded, false);

		Player* nearest = nullptr;
		float nearestSquared = 0.0f;
		if (_level != nullptr) {
			for (Player* player : _level->GetPlayers()) {
				if (player == nullptr || player->_hitPoints <= 0) {
					continue;
				}
				const Vorn::Vector2f d = player->_position - _position;
				const float squared = d.X * d.X + d.Y * d.Y;
				// The first of equal distances wins.
				if (nearest == nullptr || squared < nearestSquared) {
					nearest = player;
					nearestSquared = squared;
				}
			}
		}
		// With nobody alive to aim at only the steering countdown runs; the wait for the next bomb
		// stands still until a player is found.
		if (nearest == nullptr) {
			_steerTime -= timeMult;
			return;
		}

		const float distance = std::sqrt(nearestSquared);
		if (distance < ThrowRange && _attackTime <= 0.0f) {
			SetUncancellableTransition(Content::Throw, [this]() { DropBomb(); });
			// The wait counts from the start of the throw, not from the bomb's release.
			_attackTime = Vorn::Random().NextFloatRange(120.0f, 240.0f);
		}
		if (distance < SteerRange && _steerTime <= 0.0f) {
			// Without an aim (on the player) or without a heading (the pull cancels the speed) it keeps the speed it has.
			Vorn::Vector2f direction, heading;
			// The pull bends the heading without changing the speed: flying right at (1.4, 0) with
			// the player straight above, the sum is (1.4, -0.4), which scaled to length 1.4 gives
			// about (1.35, -0.38), a turn of some 16 degrees.
			if (UnitVectorOf(nearest->_position - _position, direction) && UnitVectorOf(_velocity + direction * SteerPull, heading)) {
				_velocity = heading * FlightSpeed;
				SetFacingLeft(_velocity.X < 0.0f);
			}
			_steerTime = SteerFrames;
		}
		_attackTime -= timeMult;
		_steerTime -= timeMult;
	}

	void LizardFloat::DropBomb()
	{
		std::uint8_t params[EventParameterSize] = {};
		// The bomb's byte is one above the lizard's theme, so theme 0 sends 1 and the Christmas
		// theme sends 2.
		params[0] = std::uint8_t(_theme + 1);
		params[1] = (IsFacingLeft() ? 1 : 0);
		const std::int32_t x = WholePixels(_position.X) + (IsFacingLeft() ? -BombAhead : BombAhead);
		const std::int32_t y = WholePixels(_position.Y) - BombAbove;
		SpawnIntoLevel<Environment::Bomb>(_level, Vorn::Vector3i(x, y, std::int32_t(_renderer.GetLayer()) + 2), EventType::Empty, params);
		SetUncancellableTransition(Content::AfterThrow);
	}

	bool LizardFloat::CanBeDeactivated()
	{
		// Answering the question already ends the copter; clearing the pointer makes a second
		// call, or a later OnPerish, skip it.
		if (_copter != nullptr) {
			_copter->Perish();
			_copter = nullptr;
		}
		return true;
	}

	bool LizardFloat::IsCrushedBy(ActorBase* collider) const
	{
		// Frozen comes first, so it counts as crushed whatever the collider, even with none. A
		// player crushes only during a special move, and is not tested further.
		if (_freezeFrames > 0.0f) {
			return true;
		}
		if (collider == nullptr) {
			return false;
		}
		if (Player* player = collider->As<Player>()) {
			return player->_currentSpecialMove != SpecialMoveType::None;
		}
		return collider->CastTo(TypeIds::TNT) != nullptr || collider->As<Solid::PushBox>() != nullptr;
	}

	bool LizardFloat::OnPerish(ActorBase* collider)
	{
		if (_copter != nullptr) {
			// With seconds left to stay, a copter no longer in Carried mode is not told to stay;
			// the lizard merely drops its pointer.
			if (_copterStaySeconds == 0) {
				_copter->Perish();
			} else if (_copter->_mode == Environment::Copter::Mode::Carried) {
				_copter->LeaveBehind(_copterStaySeconds);
			}
			_copter = nullptr;
		}

		if (IsCrushedBy(collider)) {
			CreatePerishDebris(collider);
			if (_level != nullptr) {
				_level->PlayCommonSfx("Splat", Vorn::Vector3f(_position.X, _position.Y, 0.0f), 1.0f, 1.0f);
			}
			TryGenerateRandomDrop();
		} else {
			// It falls off its copter and walks on.
			std::uint8_t params[EventParameterSize] = {};
			params[0] = _theme;
			params[1] = 1;
			params[2] = (IsFacingLeft() ? 1 : 0);
			const Vorn::Vector3i at(WholePixels(_position.X), WholePixels(_position.Y), std::int32_t(_renderer.GetLayer()));
			SpawnIntoLevel<Lizard>(_level, at, EventType::Lizard, params);
			Explosion::CreateDefault(_level, Vorn::Vector3i(at.X, at.Y, at.Z + 2), FallingOffKind);
		}
		return EnemyBase::OnPerish(collider);
	}

	void LizardFloat::OnSerialize(Haxel::IO::Stream& dest)
	{
		EnemyBase::OnSerialize(dest);
		dest.WriteValue<float>(_attackTime);
		dest.WriteValue<float>(_steerTime);
	}

	void LizardFloat::OnDeserialize(Haxel::IO::Stream& src)
	{
		EnemyBase::OnDeserialize(src);
		const float attackTime = src.ReadValue<float>();
		const float steerTime = src.ReadValue<float>();
		// Both values are read before either is applied, and the second call stands left of the &&
		// so that a refused first value does not skip it.
		bool applied = ApplyStoredFloat(_attackTime, attackTime);
		applied = ApplyStoredFloat(_steerTime, steerTime) && applied;
		MoveCopter();
		if (!applied) {
			WarnRefusedState("flying lizard");
		}
	}
}
