/*
 * Moves a point, the centre, by a damped pull towards a target and places the bee on a circle
 * around it. `_timer` paces the decisions: when it runs out, a dive turns into a flight home, and
 * otherwise the nearest living player is looked for. The decision sets the target and the two
 * flags, and the motion below it only reads them. The position is worked out from the centre every
 * frame, so the centre, not the position, carries the motion and is saved.
 */
#include "Zelk2/Actors/Enemies/Bee.h"

#include "Shared/IO/Stream.h"
#include "Zelk2/Actors/Enemies/EnemyAim.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <cmath>
#include <limits>

namespace Zelk2::Actors::Enemies
{
	namespace
	{
		constexpr std::int32_t BaseHealth = 1;
		constexpr std::uint32_t Score = 200;
		// Only the wait before the first search after construction; later waits use the two
		// lengths below.
		constexpr float DecisionFrames = 80.0f;
		constexpr float DiveFrames = 110.0f;
		constexpr float ReturnFrames = 90.0f;
		// Radians per frame: a full circle takes about 126 frames.
		constexpr float AngleStep = 0.05f;
		/** How strongly the centre is drawn to its target, flying home and otherwise. */
		constexpr float HomePull = 0.01f;
		constexpr float DivePull = 0.002f;
		constexpr float Inertia = 1.4f;
		constexpr float BuzzGain = 0.5f;
		constexpr float BuzzPitch = 2.0f;
		// These bits are part of the saved record; a diving, buzzing bee is stored as 0x05.
		constexpr std::uint8_t AttackingBit = 0x01;
		constexpr std::uint8_t ReturningBit = 0x02;
		constexpr std::uint8_t BuzzBit = 0x04;
	}

	Bee::Bee() : _angle(0.0f), _timer(DecisionFrames), _attacking(false), _returning(false) {}

	Bee::~Bee() = default;

	bool Bee::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		SetState(ActorState::Gravity | ActorState::TileCollisions, false);
		SetHealthByDifficulty(BaseHealth);
		_scoreValue = Score;
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::Idle);
		_home = _position;
		_centre = _position;
		_target = _position;
		return true;
	}

	void Bee::StartBuzz()
	{
		_buzz.Start(*this, Content::Noise, BuzzGain, BuzzPitch, true);
	}

	void Bee::OnUpdate(float timeMult)
	{
		if (StartFrameWithoutMovement(timeMult)) {
			_buzz.Pause();
			return;
		}

		if (_timer > 0.0f) {
			_timer -= timeMult;
		} else if (_attacking) {
			_target = _home;
			_timer = ReturnFrames;
			_attacking = false;
			_returning = true;
		} else {
			_buzz.Stop();
			Player* nearest = nullptr;
			float nearestDistance = DiveRange;
			if (_level != nullptr) {
				for (Player* player : _level->GetPlayers()) {
					if (player == nullptr || player->_hitPoints < 1) {
						continue;
					}
					const float distance = DistanceBetween(_centre, player->_position);
					if (distance < nearestDistance) {
						nearest = player;
						nearestDistance = distance;
					}
				}
			}
			// With home at X 100 and the player at X 200, the target is 200 + 100 * 1.6 = 360.
			if (nearest != nullptr) {
				// Beyond the player, seen from home: the dive sweeps past it.
				_target = nearest->_position + (nearest->_position - _home) * DiveReach;
				const float waterLevel = _level->GetWaterLevel();
				if (_target.Y > waterLevel - AboveWater) {
					_target.Y = waterLevel - AboveWater;
				}
				_timer = DiveFrames;
				_attacking = true;
				_returning = false;
				StartBuzz();
			} else {
				// The timer stays run out here, so the search is repeated every frame until a
				// player comes near.
				_returning = true;
				_target = _home;
			}
		}
		_buzz.Play();

		_angle += AngleStep * timeMult;
		const float pull = (_returning ? HomePull : DivePull);
		// Whole frames: the bee covers the same distance per frame at any frame rate.
		const Vorn::Vector2f drawn = (_target - _centre) * pull + _centreVelocity * Inertia;
		// Dividing by 1 + `Inertia` makes this a weighted average of the old velocity and the
		// pull, so the speed settles at distance times pull. From rest, 100 pixels from home, the
		// first step is 100 * 0.01 / 2.4, about 0.42 pixels, and it would level off at 1.
		_centreVelocity = Vorn::Vector2f(drawn.X / (1.0f + Inertia), drawn.Y / (1.0f + Inertia));
		_centre = _centre + _centreVelocity;
		const bool headingLeft = (_centreVelocity.X < 0.0f);
		if (headingLeft != IsFacingLeft()) {
			// The facing flips only in the callback, so the request is repeated each frame until
			// the turn has played.
			SetUncancellableTransition(Content::Turn, [this, headingLeft]() { SetFacingLeft(headingLeft); });
		}
		Tiles::TileCollisionParams params;
		params.Downwards = (_velocity.Y >= 0.0f);
		// The minus sign makes the bee rise from the right-hand side of the circle, as Y grows
		// downwards.
		TryMoveTo(_centre + Vorn::Vector2f(WobbleRadius * std::cos(_angle), -WobbleRadius * std::sin(_angle)), 0x02, params);
	}

	bool Bee::OnPerish(ActorBase* collider)
	{
		_buzz.Stop();
		return PerishAsEnemy(collider);
	}

	void Bee::OnSerialize(Haxel::IO::Stream& dest)
	{
		EnemyBase::OnSerialize(dest);
		const float values[] = {_centre.X, _centre.Y, _target.X, _target.Y, _centreVelocity.X, _centreVelocity.Y, _angle, _timer};
		for (float value : values) {
			dest.WriteValue<float>(value);
		}
		dest.WriteValue<std::uint8_t>(std::uint8_t((_attacking ? AttackingBit : 0) | (_returning ? ReturningBit : 0) | (_buzz.IsHeld() ? BuzzBit : 0)));
	}

	void Bee::OnDeserialize(Haxel::IO::Stream& src)
	{
		EnemyBase::OnDeserialize(src);
		float values[8];
		for (float& value : values) {
			value = src.ReadValue<float>();
		}
		const std::uint8_t bits = src.ReadValue<std::uint8_t>();
		// Must keep the order of the array in `OnSerialize`, with the four coordinates first, as
		// the check below goes by index. Each value is judged alone: a refused one leaves its
		// field as it was.
		float* targets[] = {&_centre.X, &_centre.Y, &_target.X, &_target.Y, &_centreVelocity.X, &_centreVelocity.Y, &_angle, &_timer};
		bool applied = true;
		for (std::size_t i = 0; i < std::size(targets); i++) {
			// The centre and target are where the bee flies: they must lie within the level's reach as its position does.
			const bool place = (i < 4);
			if (place ? IsValidCoordinate(values[i]) : std::isfinite(values[i])) {
				*targets[i] = values[i];
			} else {
				applied = false;
			}
		}
		if ((bits & ~(AttackingBit | ReturningBit | BuzzBit)) == 0) {
			_attacking = (bits & AttackingBit) != 0;
			_returning = (bits & ReturningBit) != 0;
			if ((bits & BuzzBit) != 0 && !_buzz.IsHeld()) {
				StartBuzz();
			}
		} else {
			applied = false;
		}
		if (!applied) {
			WarnRefusedState("bee");
		}
	}
}
