/*
 * Runs an enemy that throws in an arc, and the thing it throws. The decision is made in
 * OnAnimationFinished: a walking monkey goes through Stop, Throw, AfterThrow and Recover, each
 * step started by the callback of the one before, while a sitting one has only Throw and
 * AfterThrow. ThrowBanana packs the facing and the distance into parameter bytes, and the banana's
 * activation turns them into its speed. The banana ends in two stages: its own OnPerish starts the
 * splat, and the end of the splat calls the ActorBase one.
 */
#include "Zelk2/Actors/Enemies/Monkey.h"

#include "Shared/IO/Stream.h"
#include "Vorn/Base/Random.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

#include <cmath>

namespace Zelk2::Actors::Enemies
{
	namespace
	{
		constexpr std::int32_t BaseHealth = 3;
		constexpr std::uint32_t Score = 200;
		constexpr float WalkSpeed = 1.5f;
		/** A player this close to the side or this far away is not thrown at. */
		constexpr float NearestSide = 16.0f;
		constexpr float FarthestReach = 280.0f;
		/** Where the banana leaves the hand: a walking monkey throws from close by, a sitting one from farther out. */
		constexpr float WalkingThrowX = 8.0f;
		constexpr float StandingThrowX = 42.0f;
		constexpr float ThrowY = -8.0f;
		constexpr std::int32_t BananaLayerAbove = 2;
		constexpr std::uint8_t BlockedBit = 0x01;
		constexpr std::uint8_t TransitionBit = 0x02;

		constexpr std::int32_t BananaHealth = 2;
		constexpr float BananaRise = -3.0f;
		/** The banana's horizontal speed per pixel of distance to the target: it lands about there. */
		constexpr float BananaSpeedPerPixel = 0.03125f;
		constexpr float SplatGain = 0.6f;
		/** Flying, it stops meeting tiles, actors and solids and falls no more once it splats. */
		constexpr ActorState FlightBits = ActorState::TileCollisions | ActorState::ActorCollisions | ActorState::BlockedBySolids | ActorState::Gravity;

		/** The nearest player with health by centre distance (the first of equal distances), or null. */
		Player* nearestLivingPlayer(ILevelHandler* level, const Vorn::Vector2f& from, float& distance)
		{
			Player* found = nullptr;
			if (level == nullptr) {
				return nullptr;
			}
			for (Player* player : level->GetPlayers()) {
				if (player == nullptr || player->_hitPoints <= 0) {
					continue;
				}
				const float dx = player->_position.X - from.X;
				const float dy = player->_position.Y - from.Y;
				const float d = std::sqrt(dx * dx + dy * dy);
				if (found == nullptr || d < distance) {
					found = player;
					distance = d;
				}
			}
			return found;
		}
	}

	Monkey::Monkey() : _walking(false), _blockedLastStep(false) {}

	Monkey::~Monkey() = default;

	bool Monkey::OnActivated(const ActorActivationDetails& details)
	{
		_walking = (details.EventParams != nullptr && details.EventParams[0] != 0);
		SetHealthByDifficulty(BaseHealth);
		_scoreValue = Score;
		RequestMetadata(Content::MetadataPaths[0]);
		if (_walking) {
			SetFacingLeft(Vorn::Random().NextBool());
			SetAnimation(Content::Walk);
			_velocity.X = ByFacing(WalkSpeed);
			if (GetState(ActorState::Gravity) && GetState(ActorState::TileCollisions)) {
				PlaceOnGround();
			}
		} else {
			SetAnimation(Content::Stand);
		}
		return true;
	}

	void Monkey::OnUpdate(float timeMult)
	{
		EnemyBase::OnUpdate(timeMult);
		// A throw sets the speed to zero, and this test then keeps the walker step from moving or
		// turning the monkey until Recover ends.
		if (_walking && _freezeFrames <= 0.0f && _velocity.X != 0.0f) {
			TakeWalkerStep(WalkSpeed, _blockedLastStep);
		}
	}

	void Monkey::OnUpdateHitbox()
	{
		UpdateHitbox(30, 30);
	}

	void Monkey::OnAnimationFinished()
	{
		// Cancelling runs the callback, which may set the next transition; only when none follows
		// does the search below start, so a new throw can begin directly after the last.
		if (_transition != nullptr) {
			ForceCancelTransition();
			if (_transition != nullptr) {
				// Its callback went on with the next step of the throw.
				return;
			}
		}
		float distance = 0.0f;
		Player* target = nearestLivingPlayer(_level, _position, distance);
		if (target == nullptr) {
			return;
		}
		// The fraction is cut off before the test, so 16.9 pixels count as 16 and are refused
		// while 17 are enough. The limit of 280 is on the straight distance: a player 200 to the
		// side and 200 above is about 283 away and out of reach.
		const std::int32_t dx = std::int32_t(std::fabs(target->_position.X - _position.X));
		if (float(dx) <= NearestSide || !(distance < FarthestReach)) {
			return;
		}

		if (_walking) {
			_velocity.X = 0.0f;
			// The callbacks run later, so they keep copies of the place and distance, not the
			// player pointer; the banana goes where the player was when the throw began.
			const float targetX = target->_position.X;
			SetUncancellableTransition(Content::Stop, [this, targetX, dx]() {
				SetFacingLeft(_position.X > targetX);
				SetUncancellableTransition(Content::Throw, [this, dx]() {
					ThrowBanana(WalkingThrowX, dx);
					SetUncancellableTransition(Content::AfterThrow, [this]() {
						SetUncancellableTransition(Content::Recover, [this]() {
							SetFacingLeft(Vorn::Random().NextBool());
							_velocity.X = ByFacing(WalkSpeed);
						});
					});
				});
			});
		} else {
			SetFacingLeft(_position.X > target->_position.X);
			SetUncancellableTransition(Content::Throw, [this, dx]() {
				ThrowBanana(StandingThrowX, dx);
				SetUncancellableTransition(Content::AfterThrow);
			});
		}
	}

	void Monkey::ThrowBanana(float offsetX, std::int32_t distance)
	{
		if (_level == nullptr) {
			return;
		}
		std::uint8_t params[EventParameterSize] = {};
		params[0] = (IsFacingLeft() ? 1 : 0);
		// Two bytes are needed because the distance can exceed 255: 260 is sent as 4 and 1, and
		// read back as 4 + 256.
		params[1] = std::uint8_t(distance & 0xFF);
		params[2] = std::uint8_t((distance >> 8) & 0xFF);
		ActorActivationDetails details;
		details.Level = _level;
		details.Position = Vorn::Vector3i(WholePixels(_position.X + ByFacing(offsetX)), WholePixels(_position.Y + ThrowY),
			std::int32_t(_renderer.GetLayer()) + BananaLayerAbove);
		details.EventParams = params;
		std::shared_ptr<Banana> banana = std::make_shared<Banana>();
		banana->Initialize(details);
		_level->AddActor(std::move(banana));
	}

	bool Monkey::OnPerish(ActorBase* collider)
	{
		return PerishAsEnemy(collider);
	}

	void Monkey::OnSerialize(Haxel::IO::Stream& dest)
	{
		EnemyBase::OnSerialize(dest);
		dest.WriteValue<std::uint8_t>(std::uint8_t((_blockedLastStep ? BlockedBit : 0) | (_transition != nullptr ? TransitionBit : 0)));
	}

	void Monkey::OnDeserialize(Haxel::IO::Stream& src)
	{
		EnemyBase::OnDeserialize(src);
		const std::uint8_t bits = src.ReadValue<std::uint8_t>();
		if ((bits & ~(BlockedBit | TransitionBit)) != 0) {
			WarnRefusedState("monkey");
			return;
		}
		_blockedLastStep = (bits & BlockedBit) != 0;
		// The callback that would restart the walk is not in the record, and the throw had stopped
		// the monkey, so the speed is set here. A sitting monkey has none to restore.
		if (_walking && (bits & TransitionBit) != 0) {
			_velocity.X = ByFacing(WalkSpeed);
		}
	}

	Monkey::Banana::Banana() = default;

	Monkey::Banana::~Banana()
	{
		_throwSound.reset();
	}

	bool Monkey::Banana::OnActivated(const ActorActivationDetails& details)
	{
		static const std::uint8_t none[EventParameterSize] = {};
		const std::uint8_t* p = (details.EventParams != nullptr ? details.EventParams : none);
		_hitPoints = _maxHitPoints = BananaHealth;
		SetFacingLeft(p[0] != 0);
		const float distance = float(std::uint32_t(p[1]) | (std::uint32_t(p[2]) << 8));
		_velocity.Y = BananaRise;
		// The factor is 1/32, so a target 160 pixels away gives a speed of 5, which covers the
		// distance in 32 frames; any other distance takes the same time.
		_velocity.X = ByFacing(distance) * BananaSpeedPerPixel;
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::BananaFlight);
		_throwSound = PlaySfxAtPosition(Content::ThrowSound, 1.0f);
		return true;
	}

	bool Monkey::Banana::OnPerish(ActorBase* collider)
	{
		static_cast<void>(collider);
		_throwSound.reset();
		_velocity = Vorn::Vector2f(0.0f, 0.0f);
		// Besides stopping the flight this marks it as over: Splat takes a cleared TileCollisions
		// as already splatted, which keeps a second contact from starting the splat again.
		SetState(FlightBits, false);
		// It has no score to give: the splat ends it as any actor ends.
		SetUncancellableTransition(Content::BananaSplat, [this]() { ActorBase::OnPerish(nullptr); });
		PlaySfxAtPosition(Content::SplatSound, SplatGain);
		// The actor must stay until the splat has played, so this call does not report it as gone.
		return false;
	}

	void Monkey::Banana::OnUpdateHitbox()
	{
		UpdateHitbox(4, 4);
	}

	void Monkey::Banana::Splat()
	{
		// The movement step may report more than one contact in a frame: the first one ends the flight.
		if (!GetState(ActorState::TileCollisions)) {
			return;
		}
		_hitPoints = 0;
		OnPerish(nullptr);
	}

	void Monkey::Banana::OnHitFloor(float timeMult)
	{
		static_cast<void>(timeMult);
		Splat();
	}

	void Monkey::Banana::OnHitCeiling(float timeMult)
	{
		static_cast<void>(timeMult);
		Splat();
	}

	void Monkey::Banana::OnHitWall(float timeMult)
	{
		static_cast<void>(timeMult);
		Splat();
	}
}
