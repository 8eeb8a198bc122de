/*
 * Moves a ground enemy that closes in on a player and bites. After the base update, an unfrozen
 * frame picks facing and speed, takes a walker step, then probes for a bite. The bite sets
 * `_attacking` and its transition's callback clears it, so no second bite starts in between.
 */
#include "Zelk2/Actors/Enemies/FatChick.h"

#include "Shared/IO/Stream.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

namespace Zelk2::Actors::Enemies
{
	namespace
	{
		constexpr std::int32_t BaseHealth = 3;
		constexpr std::uint32_t Score = 300;
		constexpr float WalkSpeed = 0.9f;
		/** It chases a player farther than this and nearer than that. */
		constexpr float ChaseNear = 20.0f;
		constexpr float ChaseFar = 60.0f;
		/** The bite box lies this many times the horizontal speed ahead. */
		constexpr float BiteReach = 28.0f;
		constexpr std::uint8_t AttackingBit = 0x01;
		constexpr std::uint8_t StuckBit = 0x02;
	}

	FatChick::FatChick() : _attacking(false), _stuck(false) {}

	FatChick::~FatChick() = default;

	bool FatChick::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		StartWalker({.BaseHealth = BaseHealth, .Score = Score, .MetadataPath = Content::MetadataPaths[0], .Walk = Content::Walk, .Speed = WalkSpeed});
		return true;
	}

	void FatChick::OnUpdate(float timeMult)
	{
		EnemyBase::OnUpdate(timeMult);
		if (_freezeFrames > 0.0f) {
			return;
		}
		if (Player* player = FindFirstLivingPlayer(ChaseNear, ChaseFar, false)) {
			SetFacingLeft(_position.X > player->_position.X);
			_velocity.X = ByFacing(WalkSpeed);
		}
		TakeWalkerStep(WalkSpeed, _stuck);
		if (_attacking || _level == nullptr) {
			return;
		}
		Vorn::AABBf box = _hitbox;
		// Both edges move, so the box is shifted, not widened, and the sign of the speed picks the
		// side: at 0.9 the shift is 28 × 0.9 = 25.2 pixels, at -0.9 it is -25.2. With no
		// horizontal speed the chick probes its own hitbox.
		box.L += BiteReach * _velocity.X;
		box.R += BiteReach * _velocity.X;
		bool found = false;
		_level->ForEachPlayerInBox(box, [&found](ActorBase*) {
			found = true;
			return false;
		});
		if (found) {
			PlaySfxAtPositionEx(Content::Attack, 0, 0.8f, 0.6f);
			SetUncancellableTransition(Content::Bite, [this]() {
				_velocity.X = ByFacing(WalkSpeed);
				_attacking = false;
			});
			_velocity.X = 0.0f;
			_attacking = true;
		}
	}

	void FatChick::OnUpdateHitbox()
	{
		UpdateHitbox(20, 24);
	}

	bool FatChick::OnPerish(ActorBase* collider)
	{
		return PerishAsEnemy(collider);
	}

	void FatChick::OnSerialize(Haxel::IO::Stream& dest)
	{
		EnemyBase::OnSerialize(dest);
		dest.WriteValue<std::uint8_t>(std::uint8_t((_attacking ? AttackingBit : 0) | (_stuck ? StuckBit : 0)));
	}

	void FatChick::OnDeserialize(Haxel::IO::Stream& src)
	{
		EnemyBase::OnDeserialize(src);
		const std::uint8_t bits = src.ReadValue<std::uint8_t>();
		// An unknown bit refuses the whole byte before either flag changes.
		if ((bits & ~(AttackingBit | StuckBit)) != 0) {
			WarnRefusedState("fat chick");
			return;
		}
		_stuck = (bits & StuckBit) != 0;
		_attacking = false;
		// The callback that would end the bite is not in the record, so the flag stays false and
		// the walking speed, which the bite had zeroed, is set here. The byte 0x03 gives a stuck
		// chick that walks.
		if ((bits & AttackingBit) != 0) {
			_velocity.X = ByFacing(WalkSpeed);
		}
	}
}
