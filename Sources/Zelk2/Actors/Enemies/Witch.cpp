/*
 * Runs a flying enemy that hunts the players, and the homing bullet she casts. In a frame she
 * first moves by the velocity kept from before, then steers and may start a cast, whose finished
 * animation calls CastBullet. The bullet guides itself and refers to her weakly; when it touches a
 * player it writes `_fleeing`, `_timer` and `_velocity` straight into her, and her next update
 * takes the fleeing branch. `_timer` thus has two meanings, told apart by `_fleeing`, so the two
 * are saved together.
 */
#include "Zelk2/Actors/Enemies/Witch.h"

#include "Shared/IO/Stream.h"
#include "Zelk2/Actors/Explosion.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/LevelHandler/CommonContent.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <climits>
#include <cmath>
#include <numbers>

namespace Zelk2::Actors::Enemies
{
	namespace
	{
		constexpr std::int32_t BaseHealth = 30;
		constexpr std::uint32_t Score = 1000;
		/** She heads for a point this far above a player. */
		constexpr float AboveThePlayer = 100.0f;
		constexpr float CastReach = 260.0f;
		constexpr float CastCooldown = 450.0f;
		// She steers only between these two distances; the lower one also keeps the division by
		// the distance away from zero.
		constexpr float NearestSteering = 20.0f;
		constexpr float FarthestSteering = 500.0f;
		// Pull and keep together set her speed: along a straight way each steered frame makes v
		// into (v + 4) * 0.5, so from rest 2, 3, 3.5 and on towards 4 pixels a frame.
		constexpr float SteeringPull = 4.0f;
		constexpr float SteeringKeep = 0.5f;
		// At 9 pixels a frame sideways and 0.8 upwards, these frames carry her about 3600 pixels
		// away and 320 up.
		constexpr float FleeFrames = 400.0f;
		constexpr float FleeSpeedX = 9.0f;
		constexpr float FleeSpeedY = -0.8f;
		constexpr float HandX = 24.0f;
		constexpr std::int32_t CastExplosion = 2;

		constexpr float BulletFrames = 380.0f;
		constexpr float BulletSpeed = 5.0f;
		constexpr float BulletTurn = 0.8f;
		constexpr float TwoPi = 2.0f * std::numbers::pi_v<float>;
	}

	Witch::Witch() : _timer(0.0f), _fleeing(false) {}

	Witch::~Witch() = default;

	bool Witch::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		SetState(ActorState::Gravity, false);
		SetHealthByDifficulty(BaseHealth);
		_scoreValue = Score;
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::Fly);
		return true;
	}

	bool Witch::CanBeDeactivated()
	{
		return false;
	}

	void Witch::OnUpdate(float timeMult)
	{
		// A frame claimed here ends at once: the timer does not count and she does not steer.
		if (StartFrameWithoutMovement(timeMult)) {
			return;
		}

		Tiles::TileCollisionParams params;
		TryMoveTo(_velocity * timeMult, 0x03, params);

		// Returning before the steering keeps the flight velocity the bullet gave her; the hunt
		// below would overwrite it.
		if (_fleeing) {
			if (_timer > 0.0f) {
				_timer -= timeMult;
			} else {
				// She vanishes: nobody gets her score.
				EnemyBase::OnPerish(nullptr);
			}
			return;
		}

		if (_timer > 0.0f) {
			_timer -= timeMult;
		}
		if (_level != nullptr) {
			for (Player* player : _level->GetPlayers()) {
				if (player == nullptr || player->_hitPoints <= 0) {
					continue;
				}
				const float dx = _position.X - player->_position.X;
				const float dy = _position.Y - (player->_position.Y - AboveThePlayer);
				const float d = std::sqrt(dx * dx + dy * dy);
				// The cooldown starts with the cast animation, not with the bullet, and setting it
				// here also stops a second player in the same loop from triggering another cast.
				if (_timer <= 0.0f && d < CastReach) {
					_timer = CastCooldown;
					PlaySfxAtPosition(Content::MagicFire, 1.0f);
					SetTransition(Content::Cast, true, [this]() { CastBullet(); });
					continue;
				}
				// The first living player in the list within this band is followed, not the
				// nearest one; the return keeps later players from pulling at her too.
				if (d > NearestSteering && d < FarthestSteering) {
					_velocity.X = (_velocity.X - SteeringPull * dx / d) * SteeringKeep;
					_velocity.Y = (_velocity.Y - SteeringPull * dy / d) * SteeringKeep;
					SetFacingLeft(_velocity.X < 0.0f);
					return;
				}
			}
		}
		// Reached when nobody was steered for: no living player in the band, or a cast in this
		// frame with no further player to follow. She stops dead, without slowing down.
		_velocity = Vorn::Vector2f(0.0f, 0.0f);
	}

	void Witch::CastBullet()
	{
		if (_level == nullptr) {
			return;
		}
		const Vorn::Vector3i at(WholePixels(_position.X + ByFacing(HandX)), WholePixels(_position.Y), std::int32_t(_renderer.GetLayer()) + 1);
		ActorActivationDetails details;
		details.Level = _level;
		details.Position = at;
		// The witch and the lifetime are filled in before the bullet is initialized and handed to
		// the level. The link back is weak, so a bullet in flight does not keep her alive.
		std::shared_ptr<MagicBullet> bullet = std::make_shared<MagicBullet>();
		std::shared_ptr<ActorBase> self = weak_from_this().lock();
		bullet->_owner = std::static_pointer_cast<Witch>(self);
		bullet->_timeToLive = BulletFrames;
		bullet->Initialize(details);
		_level->AddActor(std::move(bullet));
		Explosion::CreateDefault(_level, Vorn::Vector3i(at.X, at.Y, std::int32_t(_renderer.GetLayer()) + 2), CastExplosion);
	}

	void Witch::OnUpdateHitbox()
	{
		UpdateHitbox(30, 30);
	}

	bool Witch::OnPerish(ActorBase* collider)
	{
		// She dies once: hits while her dying animation plays neither restart it nor sound again.
		if (GetState(ActorState::Destroyed) || (_transition != nullptr && _transition->State == std::uint32_t(Content::Die))) {
			return false;
		}
		// The score is given when she is beaten, not when the animation ends, so the collider is
		// still at hand.
		if (_scoreValue != 0) {
			AddScoreToCollider(collider);
		}
		if (_level != nullptr) {
			_level->PlayCommonSfx(CommonContent::Splat, Vorn::Vector3f(_position.X, _position.Y, 0.0f), 1.0f, 1.0f);
		}
		// The base method is named so that the animation's end does not run this override, with
		// its score and sound, a second time.
		SetUncancellableTransition(Content::Die, [this]() { ActorBase::OnPerish(nullptr); });
		CreatePerishDebris(collider);
		return false;
	}

	void Witch::OnSerialize(Haxel::IO::Stream& dest)
	{
		EnemyBase::OnSerialize(dest);
		dest.WriteValue<float>(_timer);
		dest.WriteValue<std::uint8_t>(_fleeing ? 1 : 0);
	}

	void Witch::OnDeserialize(Haxel::IO::Stream& src)
	{
		EnemyBase::OnDeserialize(src);
		// Both values are read in the order they were written before either is applied, so a
		// refused timer does not shift what follows in the stream.
		const float timer = src.ReadValue<float>();
		const std::uint8_t fleeing = src.ReadValue<std::uint8_t>();
		_fleeing = (fleeing != 0);
		if (!ApplyStoredFloat(_timer, timer)) {
			WarnRefusedState("witch");
		}
	}

	Witch::MagicBullet::MagicBullet() : _timeToLive(BulletFrames) {}

	Witch::MagicBullet::~MagicBullet() = default;

	bool Witch::MagicBullet::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		_hitPoints = _maxHitPoints = INT_MAX;
		// Without tile collisions it crosses walls; actor collisions are left alone, as touching a
		// player is its whole purpose.
		SetState(ActorState::Gravity | ActorState::TileCollisions | ActorState::Freezable, false);
		SetState(ActorState::BoxOnlyCollisions | ActorState::Invulnerable, true);
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::BulletFlight);
		return true;
	}

	void Witch::MagicBullet::OnUpdate(float timeMult)
	{
		MoveBy(_velocity * timeMult);
		OnUpdateHitbox();
		// Checked before the count goes down, so the bullet still moves in the frame in which it
		// ends.
		if (_timeToLive <= 0.0f) {
			Perish(nullptr);
			return;
		}
		_timeToLive -= timeMult;

		if (_level == nullptr) {
			return;
		}
		Player* target = nullptr;
		float nearest = 0.0f;
		Vorn::Vector2f towards;
		for (Player* player : _level->GetPlayers()) {
			if (player == nullptr || player->_hitPoints <= 0) {
				continue;
			}
			const Vorn::Vector2f to = player->_position - _position;
			const float d = std::sqrt(to.X * to.X + to.Y * to.Y);
			if (target == nullptr || d < nearest) {
				target = player;
				nearest = d;
				towards = to;
			}
		}
		// A player exactly where the bullet is gives no direction, nor a turn that cancels the speed: it flies on as it was.
		if (target == nullptr || !(nearest > 0.0f)) {
			return;
		}
		// A pull of length 0.8 towards the player is added, then the sum is scaled back to speed
		// 5. Flying at (5, 0) with the player straight below, (5, 0.8) becomes about (4.94, 0.79):
		// a turn of some 9 degrees a frame, so a quick player can make it overshoot.
		const Vorn::Vector2f turned = _velocity + towards * (BulletTurn / nearest);
		const float length = std::sqrt(turned.X * turned.X + turned.Y * turned.Y);
		if (!(length > 0.0f) || !std::isfinite(length)) {
			return;
		}
		_velocity = turned * (BulletSpeed / length);
		_renderer.SetRotation(std::fmod(std::atan2(_velocity.Y, _velocity.X), TwoPi));
	}

	void Witch::MagicBullet::OnUpdateHitbox()
	{
		UpdateHitbox(10, 10);
	}

	bool Witch::MagicBullet::OnHandleCollision(ActorBase* other)
	{
		Player* player = (other != nullptr ? other->As<Player>() : nullptr);
		if (player == nullptr) {
			return false;
		}
		Perish(nullptr);
		// The lock fails once she is gone; the player is changed all the same.
		if (std::shared_ptr<Witch> witch = _owner.lock()) {
			witch->_fleeing = true;
			witch->_timer = FleeFrames;
			witch->_velocity = Vorn::Vector2f(witch->IsFacingLeft() ? -FleeSpeedX : FleeSpeedX, FleeSpeedY);
			witch->PlaySfxAtPosition(Content::Laugh, 1.0f);
		}
		player->MorphTo(PlayerType::Zivo);
		return true;
	}

	void Witch::MagicBullet::OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		LightEmitter& light = lights.emplace_back();
		light.Pos = _position;
		light.Intensity = 0.7f;
		light.Brightness = 0.4f;
		light.RadiusNear = 0.0f;
		light.RadiusFar = 30.0f;
	}
}
