/*
 * Runs a boss fight as a state machine that only a spring can bring to its end. OnUpdate moves her
 * and her block, acts on _state, then lowers _stateTime. Waiting, AboutToStomp, Deciding and
 * Launched run until that time is used up, whereas Screaming and Busy are left through the
 * callbacks of her transitions. Health serves only as a measure: _healthMark is taken when she
 * becomes vulnerable, and the loss since then decides whether she steps back or slides off her
 * ledge.
 */
#include "Zelk2/Actors/Bosses/Queen.h"

#include "Vorn/Base/Random.h"
#include "Zelk2/Actors/Environment/Spring.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <climits>
#include <cmath>

namespace Zelk2::Actors::Bosses
{
	namespace
	{
		constexpr std::uint8_t EasyDifficulty = 1;
		constexpr std::uint8_t HardDifficulty = 3;
		/** She stands this far above her event. */
		constexpr float RaisedAboveEvent = 8.0f;
		constexpr float StepSpeed = 0.3f;
		// Multiplies the step speed, so she backs towards the edge faster on easy (0.3 × 1.3 =
		// 0.39 pixels a frame) than on hard (0.21).
		constexpr float EasyStepFactor = 1.3f;
		constexpr float HardStepFactor = 0.7f;
		/** Her scream pushes every living player left by this much a frame. */
		constexpr float ScreamPush = -1.5f;
		constexpr float ScreamChanceOfStomp = 0.8f;
		constexpr float SeenFrames = 260.0f;
		/** Sliding off her ledge, and stepping forward again. */
		constexpr float SlideSpeed = 2.2f;
		// Negative because forward is to the left. The forward step plays the same transition as
		// the backward one at 1.3 times the speed, so unless something blocks her she regains more
		// ground than she gave up.
		constexpr float ForwardStepFactor = -1.3f;
		/** A launch adds this to the spring's strength. */
		constexpr float LaunchBoost = 4.0f;
		/** The brick: where it starts above her and beside its player, how many draws pick the player, the camera's shake. */
		constexpr float BrickHeight = 200.0f;
		constexpr float BrickSpread = 50.0f;
		constexpr std::int32_t BrickLayerBelow = 20;
		constexpr std::uint32_t PlayerDraws = 5;
		constexpr float ShakeFrames = 20.0f;
		/** Her feet's probes: 24 to 28 pixels below her position, 6 to 10 pixels to either side. */
		constexpr float ProbeTop = 24.0f;
		constexpr float ProbeBottom = 28.0f;
		constexpr float ProbeNear = 6.0f;
		constexpr float ProbeFar = 10.0f;
	}

	Queen::Queen()
		: _state(std::int32_t(State::Watching)), _stateTime(0.0f), _endTextId(0), _healthMark(INT_MAX), _steppedBack(0), _stepSpeed(StepSpeed)
	{
	}

	Queen::~Queen()
	{
		// The block was also handed to the level, so dropping this pointer alone need not remove
		// it; the flag marks it for removal.
		if (_block != nullptr) {
			_block->SetState(ActorState::Destroyed, true);
			_block = nullptr;
		}
	}

	bool Queen::OnActivated(const ActorActivationDetails& details)
	{
		// Must come before _originPos is stored, because OnActivatedBoss puts her back at the
		// raised position.
		MoveBy(Vorn::Vector2f(0.0f, -RaisedAboveEvent));
		_endTextId = (details.EventParams != nullptr ? details.EventParams[1] : 0);
		_canHurtPlayer = false;
		_scoreValue = 0;
		_healthMark = INT_MAX;
		_originPos = _position;
		SetState(ActorState::Freezable, false);
		SetState(ActorState::Invulnerable | ActorState::Solid | ActorState::BoxOnlyCollisions, true);
		const std::uint8_t difficulty = (_level != nullptr ? _level->GetDifficulty() : 2);
		_stepSpeed = StepSpeed * (difficulty == EasyDifficulty ? EasyStepFactor : difficulty == HardDifficulty ? HardStepFactor : 1.0f);
		_hitPoints = INT_MAX;
		_maxHitPoints = INT_MAX;
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::Idle);

		_block = std::make_shared<InvisibleBlock>();
		ActorActivationDetails block;
		block.Level = _level;
		block.Position = Vorn::Vector3i(WholePixels(_position.X), WholePixels(_position.Y), std::int32_t(_renderer.GetLayer()) + 1);
		// The block is initialized before the level receives it, so it joins with its position and
		// flags already set.
		_block->Initialize(block);
		if (_level != nullptr) {
			_level->AddActor(_block);
		}
		return true;
	}

	bool Queen::OnActivatedBoss()
	{
		// _stateTime needs no reset: Watching ignores it, and seeing a player sets it anew.
		SetPosition(_originPos);
		_state = std::int32_t(State::Watching);
		return true;
	}

	bool Queen::IsFreeBelow(float left, float right)
	{
		// Without a level there is no ground, so ProbeEdge finds no edge and lets her wait.
		if (_level == nullptr) {
			return true;
		}
		Tiles::TileCollisionParams params;
		params.Downwards = true;
		return _level->IsPositionEmpty(this, Vorn::AABBf(_position.X + left, _position.Y + ProbeTop, _position.X + right, _position.Y + ProbeBottom),
			params, nullptr);
	}

	void Queen::OnScreamEnded()
	{
		Vorn::RandomGenerator& random = Vorn::Random();
		// Either way she reaches Deciding in the end, since DropBrick leads there too; a step back
		// noted below is therefore carried out after the stomp.
		_state = std::int32_t(random.NextFloat() < ScreamChanceOfStomp ? State::AboutToStomp : State::Deciding);
		_stateTime = random.NextFloat() * 20.0f + 65.0f;
		SetState(ActorState::Invulnerable, true);
		// Compared in 64 bits so that the difference cannot overflow. Losing one point is not
		// enough: from a mark of 2147483647, a health of 2147483646 leaves her in place and
		// 2147483645 makes her step back.
		if (std::int64_t(_healthMark) - std::int64_t(_hitPoints) > 1) {
			_steppedBack = 1;
		}
	}

	void Queen::DropBrick()
	{
		Vorn::RandomGenerator& random = Vorn::Random();
		// Set before the early returns, so that the fight goes on even when no brick can be
		// dropped.
		_state = std::int32_t(State::Deciding);
		_stateTime = random.NextFloatRange(70.0f, 80.0f);
		if (_level == nullptr) {
			return;
		}
		const Haxel::Containers::ArrayView<Player* const> players = _level->GetPlayers();
		if (players.empty()) {
			return;
		}
		// A player who is down is drawn again, but the last draw stands.
		const std::uint32_t count = std::uint32_t(players.size());
		Player* target = players[random.Next(0, count)];
		// The first draw counts towards the five, leaving at most four repeats. The limit also
		// ends the loop when all players are down.
		for (std::uint32_t draw = 1; draw < PlayerDraws && target->_hitPoints < 1; draw++) {
			target = players[random.Next(0, count)];
		}
		const float x = target->_position.X + random.NextFloatRange(-BrickSpread, BrickSpread);
		auto brick = std::make_shared<Brick>();
		ActorActivationDetails details;
		details.Level = _level;
		// The height is measured from the Queen and not from the target, so a player far below her
		// sees the brick arrive later.
		details.Position = Vorn::Vector3i(WholePixels(x), WholePixels(_position.Y - BrickHeight), std::int32_t(_renderer.GetLayer()) - BrickLayerBelow);
		brick->Initialize(details);
		_level->AddActor(brick);
		_level->ShakeCameraViewNear(_position, ShakeFrames);
	}

	void Queen::ProbeEdge()
	{
		_velocity.X = 0.0f;
		// Ground under her left foot and none under her right: the right-hand edge of her ledge.
		if (!IsFreeBelow(-ProbeFar, -ProbeNear) && IsFreeBelow(ProbeNear, ProbeFar)) {
			// With her at x = 100, this needs ground somewhere between 90 and 94 and none between
			// 106 and 110. The mark is taken afresh, so hits from the earlier scream do not count
			// here.
			_healthMark = _hitPoints;
			SetState(ActorState::Invulnerable, false);
			_state = std::int32_t(State::Busy);
			SetUncancellableTransition(Content::Teeter, [this] { OnTeeterEnded(); });
		} else {
			_state = std::int32_t(State::Waiting);
			_stateTime = Vorn::Random().NextFloat() * 40.0f + 160.0f;
		}
	}

	void Queen::OnTeeterEnded()
	{
		SetState(ActorState::Invulnerable, true);
		// A single lost point suffices here, unlike after the scream.
		if (_hitPoints < _healthMark) {
			// Hit while she teetered: she slides off, still busy.
			_velocity.X = SlideSpeed;
			// _state stays Busy, for which OnUpdate has no case: she keeps moving but starts
			// nothing new, and a spring can still launch her.
			SetAnimation(Content::Launched);
			return;
		}
		SetUncancellableTransition(Content::Recover, [this] {
			// The speed is set only once she has recovered, and the callback of the step clears it
			// again; otherwise she would go on walking while she waits.
			_velocity.X = ForwardStepFactor * _stepSpeed;
			SetUncancellableTransition(Content::Step, [this] {
				_velocity.X = 0.0f;
				_state = std::int32_t(State::Waiting);
				_stateTime = Vorn::Random().NextFloat() * 30.0f + 150.0f;
			});
		});
	}

	bool Queen::OnHandleCollision(ActorBase* other)
	{
		Environment::Spring* spring = (other != nullptr ? other->As<Environment::Spring>() : nullptr);
		// Activate is called only when the two hitboxes really overlap, so a mere collision report
		// does not set off the spring.
		if (spring != nullptr && _hitbox.Overlaps(spring->_hitbox)) {
			const Vorn::Vector2f force = spring->Activate();
			// The boost is added to the size of the force and the sign put back afterwards, so it
			// strengthens a launch in either direction: a force of -10 gives a velocity of -(10 +
			// 4) = -14.
			const float sign = (force.X + force.Y > 0.0f ? 1.0f : -1.0f);
			bool launched = true;
			// The horizontal part wins: when it is not zero, the vertical part affects nothing but
			// the sign.
			if (std::fabs(force.X) > 0.0f) {
				_pushForce.X = force.X;
				_velocity.X = (std::fabs(force.X) + LaunchBoost) * sign;
			} else if (std::fabs(force.Y) > 0.0f) {
				_pushForce.Y = force.Y;
				_velocity.Y = (std::fabs(force.Y) + LaunchBoost) * sign;
			} else {
				launched = false;
			}
			if (launched) {
				SetState(ActorState::Grounded, false);
				SetAnimation(Content::Launched);
				PlaySfxAtPosition(Content::SpringSound, 1.0f);
				// Touching another spring after the launch pushes her again, but neither repeats
				// the text nor extends the 50 frames.
				if (_state != std::int32_t(State::Launched)) {
					ShowEndText(_endTextId);
					_state = std::int32_t(State::Launched);
					_stateTime = LaunchedFrames;
				}
			}
		}
		return EnemyBase::OnHandleCollision(other);
	}

	void Queen::OnUpdate(float timeMult)
	{
		Tiles::TileCollisionParams params;
		params.DestructType = Tiles::TileDestructType::Weapon | Tiles::TileDestructType::Speed;
		params.Downwards = (_velocity.Y >= 0.0f);
		params.UsedWeaponType = WeaponType::Blaster;
		params.WeaponStrength = 1;
		params.Speed = 0.0f;
		UpdateMovement(timeMult, params);
		OnUpdateHitbox();
		// TilesDestroyed is filled in by the movement above, so the camera shakes only in updates
		// in which she broke something.
		if (params.TilesDestroyed > 0 && _level != nullptr) {
			_level->ShakeCameraViewNear(_position, ShakeFrames);
		}
		// She is never frozen; only the hurt blink counts down.
		CountDownHurtBlink(timeMult);
		if (_block != nullptr) {
			// Done after her own movement, so the block does not trail her by a frame.
			_block->SetPosition(Vorn::Vector2f(_position.X, _position.Y - BlockAbove));
		}

		Vorn::RandomGenerator& random = Vorn::Random();
		switch (State(_state)) {
			case State::Watching:
				if (_level != nullptr) {
					const Vorn::AABBf sight(_position.X - SightLeft, _position.Y - SightUpDown, _position.X + SightRight, _position.Y + SightUpDown);
					_level->ForEachActorInBox(this, sight, [this](ActorBase* actor) {
						if (actor->As<Player>() == nullptr) {
							return true;
						}
						_state = std::int32_t(State::Waiting);
						_stateTime = SeenFrames;
						// One player is enough, so the search stops here; returning true above
						// passes over other actors.
						return false;
					});
				}
				break;
			case State::Waiting:
				if (_stateTime <= 0.0f) {
					SetState(ActorState::Invulnerable, false);
					// Leaving Waiting at once matters, as the time remains at or below zero and
					// the scream would otherwise start again on the next update.
					_state = std::int32_t(State::Screaming);
					_healthMark = _hitPoints;
					PlaySfxAtPosition(Content::ScreamSound, 1.0f);
					SetUncancellableTransition(Content::Scream, [this] { OnScreamEnded(); });
				}
				break;
			case State::Screaming:
				if (_level != nullptr) {
					for (Player* player : _level->GetPlayers()) {
						if (player == nullptr || player->_hitPoints <= 0) {
							continue;
						}
						Tiles::TileCollisionParams pushParams;
						pushParams.Downwards = (player->_velocity.Y >= 0.0f);
						// Scaled by timeMult, so the push covers the same distance at any frame
						// rate: 30 frames' worth is 45 pixels to the left, unless something stops
						// the player.
						player->TryMoveByWithParams(pushParams, ScreamPush * timeMult, 0.0f);
						_level->HandlePlayerPushed(player);
					}
				}
				break;
			case State::AboutToStomp:
				if (_stateTime <= 0.0f) {
					_state = std::int32_t(State::Busy);
					SetUncancellableTransition(Content::Stomp, [this] {
						PlaySfxAtPosition(Content::StompSound, 1.0f);
						SetUncancellableTransition(Content::StompEnd, [this] { DropBrick(); });
					});
				}
				break;
			case State::Deciding:
				if (_stateTime <= 0.0f) {
					if (_steppedBack != 0) {
						// Cleared as it is used, so one scream causes at most one step back.
						_steppedBack = 0;
						_state = std::int32_t(State::Busy);
						// Backwards: to the right.
						_velocity.X = _stepSpeed;
						SetUncancellableTransition(Content::Step, [this] { ProbeEdge(); });
					} else {
						_state = std::int32_t(State::Waiting);
						_stateTime = random.NextFloatRange(150.0f, 180.0f);
					}
				}
				break;
			case State::Launched:
				if (_stateTime <= 0.0f) {
					Perish(nullptr);
				}
				break;
			default:
				break;
		}
		// Runs after the switch, so a time set there already loses its first step in the same
		// update. At timeMult 1 the 260 frames set on seeing a player become 259 at once, and the
		// scream starts 260 updates after the sighting.
		_stateTime -= timeMult;
	}

	namespace
	{
		constexpr float BrickFallSoundGain = 0.3f;
	}

	Queen::Brick::Brick() : _timeLeft(Lifetime) {}

	bool Queen::Brick::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		_timeLeft = Lifetime;
		// It falls through the tiles.
		SetState(ActorState::TileCollisions, false);
		SetState(ActorState::Invulnerable | ActorState::BoxOnlyCollisions, true);
		RequestMetadata(Queen::Content::MetadataPaths[0]);
		SetAnimation(Queen::Content::BrickFalling);
		PlaySfxAtPosition(Queen::Content::BrickSound, BrickFallSoundGain);
		return true;
	}

	void Queen::Brick::OnUpdate(float timeMult)
	{
		EnemyBase::OnUpdate(timeMult);
		if (_timeLeft <= 0.0f) {
			Perish(nullptr);
		} else {
			_timeLeft -= timeMult;
		}
	}

	bool Queen::Brick::OnPerish(ActorBase* collider)
	{
		// Running out of time passes nullptr, so a brick that simply expires leaves no debris.
		if (collider != nullptr) {
			CreatePerishDebris(collider);
		}
		if (_scoreValue != 0) {
			AddScoreToCollider(collider);
		}
		return ActorBase::OnPerish(collider);
	}

	bool Queen::InvisibleBlock::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		_hitPoints = INT_MAX;
		SetState(ActorState::TileCollisions, false);
		SetState(ActorState::Solid | ActorState::BoxOnlyCollisions, true);
		// Needed although nothing is drawn: the metadata and the animation supply the box that
		// players collide with.
		RequestMetadata(Queen::Content::MetadataPaths[0]);
		SetAnimation(Queen::Content::Idle);
		_renderer.SetVisitEnabled(false);
		return true;
	}

	void Queen::InvisibleBlock::OnUpdate(float timeMult)
	{
		// Deliberately empty, so that the base class does not move the block; Queen::OnUpdate sets
		// its position.
		static_cast<void>(timeMult);
	}
}
