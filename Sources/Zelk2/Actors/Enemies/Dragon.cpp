/*
 * Drives a stationary fire breather and the flames it spawns. With a player in reach, the dragon
 * turns if needed, opens its mouth, spawns flames for a burst, closes its mouth and pauses. The
 * steps are chained by transition callbacks: `_attacking` and the new `_timer` value are set when
 * a mouth transition ends, not when it begins. Each flame gets its direction through a parameter
 * byte, then flies on its own and perishes when its life time is used up.
 */
#include "Zelk2/Actors/Enemies/Dragon.h"

#include "Shared/IO/Stream.h"
#include "Vorn/Base/Random.h"
#include "Zelk2/Actors/Enemies/EnemySpawning.h"
#include "Zelk2/Actors/Explosion.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

namespace Zelk2::Actors::Enemies
{
	namespace
	{
		constexpr std::int32_t BaseHealth = 1;
		constexpr std::uint32_t Score = 200;
		/** The dragon stands this much lower than its event. */
		constexpr float Settle = 8.0f;
		/** A flame starts this far before the snout and above the feet. */
		constexpr std::int32_t FlameAhead = 14;
		constexpr std::int32_t FlameAbove = 6;
		constexpr std::int32_t DeathExplosion = 0;
		constexpr float FlameSpeed = 1.6f;
		constexpr float FlameSpeedSpread = 0.2f;
	}

	Dragon::Dragon() : _attacking(false), _timer(0.0f), _fireTime(0.0f) {}

	Dragon::~Dragon() = default;

	void Dragon::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		// Flames use other metadata than the dragon, so both sets are requested before the first
		// burst needs them.
		PreloadMetadataPaths(Content::MetadataPaths);
		PreloadMetadataPaths(Fire::Content::MetadataPaths);
	}

	bool Dragon::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		MoveBy(Vorn::Vector2f(0.0f, Settle));
		SetHealthByDifficulty(BaseHealth);
		_scoreValue = Score;
		RequestMetadata(Content::MetadataPaths[0]);
		SetFacingLeft(Vorn::Random().NextBool());
		SetAnimation(Content::Idle);
		return true;
	}

	void Dragon::OpenMouth()
	{
		// Breathing is set beneath the opening transition. The burst is timed from the callback,
		// so the opening takes nothing from its 30 frames.
		SetAnimation(Content::Breathing);
		SetUncancellableTransition(Content::Open, [this]() {
			_attacking = true;
			_timer = BurstFrames;
		});
	}

	void Dragon::CloseMouth(float pause)
	{
		SetAnimation(Content::Idle);
		// `pause` is captured by value because the callback runs after this call has returned.
		SetUncancellableTransition(Content::Close, [this, pause]() {
			_attacking = false;
			_timer = pause;
		});
	}

	void Dragon::OnUpdate(float timeMult)
	{
		EnemyBase::OnUpdate(timeMult);
		if (_freezeFrames > 0.0f) {
			return;
		}
		Player* target = FindFirstLivingPlayer(-1.0f, Reach, true);
		// Returning here skips the countdown below, so a pause stands still while nobody is in
		// reach.
		if (target == nullptr) {
			if (_attacking) {
				CloseMouth(LeftPauseFrames);
			}
			return;
		}
		if (_transition == nullptr) {
			if (_attacking) {
				// From a `_fireTime` of 0 at a `timeMult` of 1, flames come on updates 1, 12 and
				// 23 of a burst: ten updates count down and the next one spawns. Update 31 finds
				// the timer at 0 and closes the mouth. The remaining `_fireTime` is kept and
				// delays the first flame of the next burst.
				if (_timer <= 0.0f) {
					CloseMouth(PauseFrames);
				} else if (_fireTime <= 0.0f) {
					SpawnFlame();
					_fireTime = FlameFrames;
				} else {
					_fireTime -= timeMult;
				}
			} else if (_timer <= 0.0f) {
				const bool towardsLeft = (target->_position.X < _position.X);
				if (towardsLeft != IsFacingLeft()) {
					// The facing changes only when the turn has played, and the mouth opens after
					// that, so the flames leave towards the new side.
					SetUncancellableTransition(Content::Turn, [this, towardsLeft]() {
						SetFacingLeft(towardsLeft);
						OpenMouth();
					});
				} else {
					OpenMouth();
				}
			}
		}
		// Runs during transitions too and may fall below zero; the callbacks of OpenMouth and
		// CloseMouth overwrite it.
		_timer -= timeMult;
	}

	void Dragon::SpawnFlame()
	{
		std::uint8_t params[EventParameterSize] = {};
		// Fire::OnActivated reads this byte as its facing; the other bytes stay zero. A
		// left-facing dragon at x 100 spawns the flame at 86, a right-facing one at 114.
		params[0] = (IsFacingLeft() ? 1 : 0);
		const std::int32_t x = WholePixels(_position.X) + (IsFacingLeft() ? -FlameAhead : FlameAhead);
		const std::int32_t y = WholePixels(_position.Y) - FlameAbove;
		SpawnIntoLevel<Fire>(_level, Vorn::Vector3i(x, y, std::int32_t(_renderer.GetLayer()) + 2), EventType::Empty, params);
	}

	bool Dragon::OnPerish(ActorBase* collider)
	{
		CreatePerishDebris(collider);
		if (_level != nullptr) {
			_level->PlayCommonSfx("Splat", Vorn::Vector3f(_position.X, _position.Y, 0.0f), 1.0f, 1.0f);
		}
		Explosion::CreateDefault(_level, Vorn::Vector3i(WholePixels(_position.X), WholePixels(_position.Y), std::int32_t(_renderer.GetLayer()) - 2),
			DeathExplosion);
		TryGenerateRandomDrop();
		if (_scoreValue != 0) {
			AddScoreToCollider(collider);
		}
		return ActorBase::OnPerish(collider);
	}

	void Dragon::OnSerialize(Haxel::IO::Stream& dest)
	{
		EnemyBase::OnSerialize(dest);
		// While the mouth is still opening this writes 0, as the flag is set only by the callback.
		dest.WriteValue<std::uint8_t>(_attacking ? 1 : 0);
		dest.WriteValue<float>(_timer);
		dest.WriteValue<float>(_fireTime);
	}

	void Dragon::OnDeserialize(Haxel::IO::Stream& src)
	{
		EnemyBase::OnDeserialize(src);
		const std::uint8_t attacking = src.ReadValue<std::uint8_t>();
		const float timer = src.ReadValue<float>();
		const float fireTime = src.ReadValue<float>();
		bool applied = ApplyStoredFloat(_timer, timer);
		// Called before `&&`, so a refused timer does not keep the flame time from being applied.
		applied = ApplyStoredFloat(_fireTime, fireTime) && applied;
		if (attacking <= 1) {
			_attacking = (attacking != 0);
		} else {
			applied = false;
		}
		if (!applied) {
			WarnRefusedState("dragon");
		}
	}

	Dragon::Fire::Fire() : _lifeTime(0.0f) {}

	Dragon::Fire::~Fire() = default;

	bool Dragon::Fire::OnActivated(const ActorActivationDetails& details)
	{
		SetState(ActorState::Gravity | ActorState::Freezable, false);
		SetState(ActorState::Invulnerable, true);
		// A turtle shell bounces off a flame only in Reforged gameplay.
		_isWeaponTarget = (_level != nullptr && _level->IsReforged());
		SetFacingLeft(details.EventParams != nullptr && details.EventParams[0] != 0);
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::Flame);
		Vorn::RandomGenerator& random = Vorn::Random();
		// The facing set above gives the sign; the speed lies between 1.6 and 1.8, so the flames
		// of a burst spread out.
		_velocity.X = ByFacing(FlameSpeed + random.NextFloatRange(0.0f, FlameSpeedSpread));
		_velocity.Y = _velocity.Y + random.NextFloat() - 0.5f;
		_lifeTime = LifeFrames;
		return true;
	}

	void Dragon::Fire::OnUpdate(float timeMult)
	{
		EnemyBase::OnUpdate(timeMult);
		// At a `timeMult` of 1, sixty updates use up the life time and the next one ends the
		// flame.
		if (_lifeTime <= 0.0f) {
			Perish();
		} else {
			_lifeTime -= timeMult;
		}
	}

	void Dragon::Fire::OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		LightEmitter& core = lights.emplace_back();
		core.Pos = _position;
		core.Intensity = 0.85f;
		core.Brightness = 0.6f;
		core.RadiusNear = 0.0f;
		core.RadiusFar = 30.0f;
		core.Extent = 0.0f;
		// `core` must be filled before this line: adding an element may move the list's storage
		// and leave the earlier reference dangling.
		LightEmitter& glow = lights.emplace_back();
		glow.Pos = _position;
		glow.Intensity = 0.2f;
		glow.Brightness = 0.0f;
		glow.RadiusNear = 0.0f;
		glow.RadiusFar = 140.0f;
		glow.Extent = 0.0f;
	}
}
