/*
 * Drives a ground walker whose walk can be interrupted by a turn, a withdrawal or a bite. OnUpdate
 * begins one of them when no transition is running: it stops the walk, raises the matching flag
 * and starts a transition. Callbacks give the speed back, except that a stay in the shell is ended
 * by a timer first. The record holds the flags but not the callbacks, so OnDeserialize has to
 * finish or drop what they would have ended. On death OnPerish either crushes the turtle or passes
 * its speed on to a TurtleShell it spawns.
 */
#include "Zelk2/Actors/Enemies/Turtle.h"

#include "Shared/IO/Stream.h"
#include "Vorn/Base/Random.h"
#include "Zelk2/Actors/Enemies/EnemySpawning.h"
#include "Zelk2/Actors/Enemies/TurtleShell.h"
#include "Zelk2/Actors/Explosion.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Actors/Solid/PushBox.h"
#include "Zelk2/Actors/Weapons/ShotBase.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Tiles/TileCollisionParams.h"
#include "Zelk2/Tiles/TileMap.h"

namespace Zelk2::Actors::Enemies
{
	namespace
	{
		constexpr std::int32_t BaseHealth = 1;
		constexpr std::uint32_t Score = 100;
		constexpr std::uint32_t CrushBonus = 100;
		constexpr float WalkSpeed = 1.0f;
		/** The watch box reaches this far to each side and this far above the feet. */
		constexpr float WatchReach = 96.0f;
		constexpr float WatchHeight = 30.0f;
		/** 80 to 159 frames in the shell. */
		constexpr std::uint32_t ShortestWithdrawal = 80;
		constexpr std::uint32_t LongestWithdrawal = 160;
		constexpr float SoundGain = 0.2f;
		/** The bite's box lies this many times the speed ahead. */
		constexpr float BiteReach = 32.0f;
		constexpr std::int32_t ShellLeftKind = 7;
		constexpr std::uint8_t AttackingBit = 0x01;
		constexpr std::uint8_t TurningBit = 0x02;
		constexpr std::uint8_t TurnedAroundBit = 0x04;
		constexpr std::uint8_t WithdrawnBit = 0x08;
		constexpr std::uint8_t TransitionBit = 0x10;

		// Zero gives 0, which matches neither direction: a shot exactly level with the turtle in X
		// is not counted as coming.
		float signOf(float value) noexcept
		{
			return (value > 0.0f ? 1.0f : (value < 0.0f ? -1.0f : 0.0f));
		}
	}

	Turtle::Turtle() : _theme(0), _attacking(false), _turning(false), _turnedAround(false), _withdrawn(false), _withdrawTime(0.0f) {}

	Turtle::~Turtle() = default;

	void Turtle::Preload(const ActorActivationDetails& details)
	{
		const bool christmas = (details.EventParams != nullptr && details.EventParams[0] == ChristmasTheme);
		PreloadMetadata(Content::MetadataPaths[christmas ? 1 : 0]);
		// The shell it leaves behind takes its theme: a Christmas turtle's is the Christmas shell.
		PreloadMetadata(FindKindMetadata(TurtleShell::Content::Looks, christmas ? TurtleShell::ChristmasTheme : 0, TurtleShell::Content::DefaultLook));
	}

	bool Turtle::OnActivated(const ActorActivationDetails& details)
	{
		SetState(ActorState::ShortTileProbe, true);
		// The raw byte is kept, not just the look, because OnPerish needs it again to choose the
		// shell.
		_theme = (details.EventParams != nullptr ? details.EventParams[0] : 0);
		StartWalker({.BaseHealth = BaseHealth,
			.Score = Score,
			.MetadataPath = Content::MetadataPaths[_theme == ChristmasTheme ? 1 : 0],
			.Walk = Content::Walk,
			.Speed = WalkSpeed});
		return true;
	}

	bool Turtle::IsShotComing()
	{
		if (_level == nullptr) {
			return false;
		}
		// With frame bounds from 100 to 140 and feet at 200, the box spans 4 to 236 across and 170
		// to 200 down.
		const Vorn::AABBf box(_frameBounds.L - WatchReach, _frameBounds.B - WatchHeight, _frameBounds.R + WatchReach, _frameBounds.B);
		bool found = false;
		_level->ForEachActorInBox(this, box, [this, &found](ActorBase* actor) {
			Weapons::ShotBase* shot = (actor != nullptr ? actor->As<Weapons::ShotBase>() : nullptr);
			// Only a shot moving towards the turtle counts.
			if (shot != nullptr && shot->_velocity.X != 0.0f && signOf(_position.X - shot->_position.X) == signOf(shot->_velocity.X)) {
				found = true;
				return false;
			}
			return true;
		});
		return found;
	}

	// Runs in two halves: TurnStart with the old facing, then the flip and ComeOut, whose end
	// calls FinishTurn. The turtle stands still and cannot hurt a player until then.
	void Turtle::StartTurn()
	{
		_turning = true;
		_canHurtPlayer = false;
		_velocity.X = 0.0f;
		SetUncancellableTransition(Content::TurnStart, [this]() {
			// FinishTurn may already have run, as it does when a state record is applied; flipping
			// again here would undo that turn.
			if (!_turning) {
				return;
			}
			SetFacingLeft(!IsFacingLeft());
			SetUncancellableTransition(Content::ComeOut, [this]() {
				if (_turning) {
					FinishTurn();
				}
			});
			PlaySfxAtPosition(Content::WithdrawEnd, SoundGain);
			// From here on a state record tells that the facing is already flipped, so that
			// loading it does not flip it twice.
			_turnedAround = true;
		});
		PlaySfxAtPosition(Content::Withdraw, SoundGain);
	}

	void Turtle::FinishTurn()
	{
		_canHurtPlayer = true;
		_turning = false;
		_turnedAround = false;
		// Needs the new facing, so the flip must come before this call.
		_velocity.X = ByFacing(WalkSpeed);
	}

	void Turtle::OnUpdate(float timeMult)
	{
		EnemyBase::OnUpdate(timeMult);
		// Freezing also holds _withdrawTime, as the countdown lies below this return.
		if (_freezeFrames > 0.0f) {
			return;
		}

		// The countdown in the shell waits for PullIn to finish, since nothing in this block runs
		// during a transition.
		if (GetState(ActorState::Grounded) && _transition == nullptr) {
			const bool watching = (_level != nullptr && _level->GetDifficulty() != 1);
			const bool shotComing = (watching && IsShotComing());
			// While a shot keeps coming, a withdrawn turtle neither counts down nor starts its
			// time afresh: with 100 frames left it still has 100 when the last shot is gone.
			if (shotComing) {
				if (!_withdrawn) {
					_withdrawn = true;
					_withdrawTime = float(Vorn::Random().Next(ShortestWithdrawal, LongestWithdrawal));
					_canHurtPlayer = false;
					_velocity.X = 0.0f;
					SetAnimation(Content::InShell);
					SetUncancellableTransition(Content::PullIn);
					PlaySfxAtPosition(Content::Withdraw, SoundGain);
				}
			} else if (_withdrawn) {
				_withdrawTime -= timeMult;
				if (_withdrawTime <= 0.0f) {
					// Cleared before ComeOut has played, while speed and harm return in its
					// callback. A record written in between has the transition bit without the
					// withdrawn bit, the case OnDeserialize handles last.
					_withdrawn = false;
					SetAnimation(Content::Walk);
					SetUncancellableTransition(Content::ComeOut, [this]() {
						_canHurtPlayer = true;
						_velocity.X = ByFacing(WalkSpeed);
					});
					PlaySfxAtPosition(Content::WithdrawEnd, SoundGain);
				}
			}
			// Looks four frames of walking ahead, 4 pixels at speed 1. A turtle standing still in
			// its shell has no speed and so never turns.
			if (_velocity.X != 0.0f && !CanMoveToPosition(4.0f * _velocity.X)) {
				StartTurn();
			}
		}

		if (_attacking) {
			// The bite moves its frame: the collision pass looks at it again.
			SetState(ActorState::Moved, true);
			return;
		}
		if (_turning || _turnedAround || _withdrawn || _transition != nullptr || _level == nullptr) {
			return;
		}

		// The hitbox is moved, not stretched: at speed 1 to the right it lies 32 pixels further
		// right, at speed -1 as far to the left.
		Vorn::AABBf ahead = _hitbox;
		ahead.L += BiteReach * _velocity.X;
		ahead.R += BiteReach * _velocity.X;
		Tiles::TileMap* tiles = _level->GetTileMap();
		Tiles::TileCollisionParams params;
		// Any solid tile in the box rules the bite out, so the turtle does not snap at a player
		// inside or behind a wall.
		if (tiles == nullptr || !tiles->IsBoxFree(ahead, params)) {
			return;
		}
		Player* bitten = nullptr;
		_level->ForEachPlayerInBox(ahead, [&bitten](ActorBase* actor) {
			Player* player = (actor != nullptr ? actor->As<Player>() : nullptr);
			if (player != nullptr && player->_hitPoints >= 1 && !player->GetState(ActorState::Invulnerable)) {
				bitten = player;
				return false;
			}
			return true;
		});
		// The player found here merely sets the bite off and is not harmed by this code.
		// _canHurtPlayer stays set, unlike in a turn or a withdrawal, so that contact during the
		// bite can hurt.
		if (bitten != nullptr) {
			_velocity.X = 0.0f;
			_attacking = true;
			PlaySfxAtPosition(Content::Attack, 1.0f);
			SetUncancellableTransition(Content::Bite, [this]() {
				_velocity.X = ByFacing(WalkSpeed);
				_attacking = false;
				PlaySfxAtPosition(Content::Attack2, 1.0f);
			});
		}
	}

	void Turtle::OnUpdateHitbox()
	{
		UpdateHitbox(24, 24);
	}

	bool Turtle::IsCrushedBy(ActorBase* collider)
	{
		// Tested before the collider, so a frozen turtle shatters whatever killed it, even with no
		// collider at all. An unfrozen one without a collider leaves its shell.
		if (_freezeFrames > 0.0f) {
			return true;
		}
		if (collider == nullptr) {
			return false;
		}
		if (Player* player = collider->As<Player>()) {
			return player->_currentSpecialMove != SpecialMoveType::None;
		}
		return collider->CastTo(TypeIds::ToasterShot) != nullptr || collider->CastTo(TypeIds::FireShieldShot) != nullptr ||
			   collider->CastTo(TypeIds::ThunderboltShot) != nullptr || collider->As<Solid::PushBox>() != nullptr;
	}

	bool Turtle::OnPerish(ActorBase* collider)
	{
		if (IsCrushedBy(collider)) {
			CreatePerishDebris(collider);
			if (_level != nullptr) {
				_level->PlayCommonSfx("Splat", Vorn::Vector3f(_position.X, _position.Y, 0.0f), 1.0f, 1.0f);
			}
			// Added before EnemyBase::OnPerish runs, so that it finds 200 points instead of 100.
			_scoreValue += CrushBonus;
			TryGenerateRandomDrop();
		} else if (_level != nullptr) {
			float push = (_level->IsReforged() ? ReforgedPush : LegacyPush);
			// Y grows downwards, so a greater Y is under water. The weaker push then replaces that
			// of either gameplay.
			if (_position.Y > _level->GetWaterLevel()) {
				push = UnderwaterPush;
			}
			std::uint8_t params[EventParameterSize] = {};
			// Any other theme byte is a normal turtle, whose shell is a normal one.
			TurtleShell::WriteParams(params, ShellSpeedShare * _velocity.X, push, _theme == ChristmasTheme ? TurtleShell::ChristmasTheme : 0);
			const Vorn::Vector3i at(WholePixels(_position.X), WholePixels(_position.Y), std::int32_t(_renderer.GetLayer()));
			SpawnIntoLevel<TurtleShell>(_level, at, EventType::TurtleShell, params);
			Explosion::CreateDefault(_level, Vorn::Vector3i(at.X, at.Y, at.Z - 2), ShellLeftKind);
		}
		return EnemyBase::OnPerish(collider);
	}

	void Turtle::OnSerialize(Haxel::IO::Stream& dest)
	{
		EnemyBase::OnSerialize(dest);
		// In the second half of a turn the byte is 0x02 + 0x04 + 0x10 = 0x16.
		dest.WriteValue<std::uint8_t>(std::uint8_t((_attacking ? AttackingBit : 0) | (_turning ? TurningBit : 0) | (_turnedAround ? TurnedAroundBit : 0) |
			(_withdrawn ? WithdrawnBit : 0) | (_transition != nullptr ? TransitionBit : 0)));
		dest.WriteValue<float>(_withdrawTime);
	}

	void Turtle::OnDeserialize(Haxel::IO::Stream& src)
	{
		EnemyBase::OnDeserialize(src);
		// Both values are read before either is judged, so a refused record still leaves the
		// stream at its end.
		const std::uint8_t bits = src.ReadValue<std::uint8_t>();
		const float withdrawTime = src.ReadValue<float>();
		bool applied = ApplyStoredFloat(_withdrawTime, withdrawTime);
		// One unknown bit, such as 0x20, refuses all the flags and leaves them as they were. The
		// time is judged apart and may still have been taken.
		if ((bits & ~(AttackingBit | TurningBit | TurnedAroundBit | WithdrawnBit | TransitionBit)) == 0) {
			_attacking = (bits & AttackingBit) != 0;
			_turning = (bits & TurningBit) != 0;
			_turnedAround = (bits & TurnedAroundBit) != 0;
			_withdrawn = (bits & WithdrawnBit) != 0;
			if (_attacking) {
				// The bite is dropped.
				_attacking = false;
				_velocity.X = ByFacing(WalkSpeed);
			}
			if (_turning || _turnedAround) {
				// The turn is finished at once.
				if (!_turnedAround) {
					SetFacingLeft(!IsFacingLeft());
				}
				FinishTurn();
			} else if ((bits & TransitionBit) != 0 && !_withdrawn) {
				_canHurtPlayer = true;
				_velocity.X = ByFacing(WalkSpeed);
			}
		} else {
			applied = false;
		}
		if (!applied) {
			WarnRefusedState("turtle");
		}
	}
}
