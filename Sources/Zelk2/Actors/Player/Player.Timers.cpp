// The character's timers, counted down by the frame's time step in their fixed order, and what each
// does when it runs out: invulnerability with its blinking and afterimage trail, control, the jump,
// sidekick, spring, push, weapon and pole cooldowns, the end of the firing pose, the shield, the
// sugar rush with its sparkles, the outline the HUD asks for, the copter modifiers' time, the held
// sounds that follow the character, the speed trail and the end of a flight through a tube.

#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Actors/Player/PlayerAnimationStates.h"
#include "Zelk2/Actors/Player/PlayerPhysics.h"

#include "Vorn/Audio/AudioBufferPlayer.h"
#include "Vorn/Base/Random.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/Tiles/DestructibleDebris.h"
#include "Zelk2/Tiles/TileCollisionParams.h"
#include "Zelk2/Tiles/TileMap.h"

#include <algorithm>
#include <cmath>

namespace Zelk2::Actors
{
	using namespace PlayerAnimationStates;
	using namespace PlayerPhysics;

	namespace
	{
		/** A firing pose ends with a transition only when the state shows none of these. */
		constexpr std::uint32_t FiringPoseEndExcluded = 0x61703;

		// The animation whose current frame is copied for each afterimage; metadata without it
		// simply leaves no afterimages.
		constexpr AnimState InvulnerableTrailAnimation = AnimState(0x20000010);

		/** The speed trail: a light every TrailSpacing pixels while faster than these (squared speeds), fading by the rates. */
		constexpr float TrailSpacing = 10.0f;
		// Speeds of 6 and 10 pixels per unit of time step, squared so that the test needs no
		// square root. A running character starts a trail at the lower one.
		constexpr float TrailRunningSpeedSquared = 36.0f;
		constexpr float TrailSpeedSquared = 100.0f;
		constexpr float TrailFadeRate = 0.04f;
		// A light starts with a far radius of 28, so at 0.4 per unit it lasts about 70 units of
		// time step before it is removed.
		constexpr float TrailShrinkRate = 0.4f;
	}

	// Each timer is guarded by a test for being above zero, so what happens at its end happens
	// once, in the call that crosses zero. OnUpdate calls this before reading input: control
	// returned or a cooldown finished here already counts for the same frame's input.
	void Player::UpdateTimersAndAnimation(float timeMult)
	{
		const bool reforged = _level->IsReforged();

		if (_invulnerableTime > 0.0f) {
			_invulnerableTime -= timeMult;
			if (_invulnerableTime <= 0.0f) {
				_invulnerableTime = 0.0f;
				SetState(ActorState::Invulnerable, false);
				// Blinking may have hidden the sprite at this moment, so it is shown again
				// explicitly.
				_renderer.SetVisitEnabled(true);
				_invulnerableTrailTime = NoInvulnerableTrail;
			} else if (_invulnerableTrailTime > NoInvulnerableTrail) {
				_invulnerableTrailTime -= timeMult;
				if (_invulnerableTrailTime <= 0.0f) {
					// Adding one instead of resetting keeps the overshoot: 0.25 less a step of 0.5
					// is -0.25, which becomes 0.75. The trail replaces the blinking, as this
					// branch is taken first.
					_invulnerableTrailTime += 1.0f;
					Tiles::TileMap* tileMap = _level->GetTileMap();
					const Resources::AnimationEntry* trail = (_metadata != nullptr ? _metadata->FindAnimation(InvulnerableTrailAnimation) : nullptr);
					if (tileMap != nullptr && trail != nullptr && trail->Graphics != nullptr && PreferencesCache::ParticleQuality != 0) {
						const Resources::GenericGraphicResource& graphics = *trail->Graphics;
						const Vorn::Recti rect = graphics.GetFrameRect(trail->FrameOffset);
						// The texture's real size is preferred. The lower bound of 1 keeps the
						// texture coordinates below from dividing by zero.
						const float sheetW = float(std::max(graphics.Texture != nullptr ? graphics.Texture->GetWidth() : graphics.SheetWidth, 1));
						const float sheetH = float(std::max(graphics.Texture != nullptr ? graphics.Texture->GetHeight() : 1, 1));
						Tiles::DestructibleDebris debris;
						debris.PosX = _position.X;
						debris.PosY = _position.Y;
						// Two layers behind the character. The subtraction is done on signed
						// numbers because layer 0 or 1 would otherwise wrap to a huge unsigned
						// depth.
						debris.Depth = std::uint16_t(std::max(std::int32_t(_renderer.GetLayer()) - 2, 0));
						debris.SizeX = float(rect.W);
						debris.SizeY = float(rect.H);
						// The offset from the hotspot to the middle of the frame: a frame 48 wide
						// with its hotspot at 20 gives 4.
						debris.PivotX = float(rect.W) * 0.5f - float(graphics.Hotspot.X);
						debris.PivotY = float(rect.H) * 0.5f - float(graphics.Hotspot.Y);
						debris.Scale = 0.9f;
						debris.ScaleSpeed = -0.014f;
						debris.Alpha = 0.7f;
						debris.AlphaSpeed = -0.016f;
						debris.Time = 160.0f;
						debris.Elasticity = 0.8f;
						debris.TexScaleX = float(rect.W) / sheetW;
						debris.TexBiasX = float(rect.X) / sheetW;
						debris.TexScaleY = float(rect.H) / sheetH;
						debris.TexBiasY = float(rect.Y) / sheetH;
						debris.DiffuseTexture = graphics.Texture.get();
						debris.PaletteOffset =
							(graphics.HasFlag(Resources::GenericGraphicResourceFlags::Indexed) ? std::int32_t(trail->PaletteOffset) : -1);
						debris.CollisionAction = Tiles::DestructibleDebris::Additive;
						tileMap->AddDebris(debris);
					}
				}
			} else if ((_transition != nullptr && (_transition->State & StateHurt) != 0) || _blinkTime < 0.0f) {
				// A negative blink time means no blinking. The countdown below never leaves one
				// behind, because it refills the timer in the same call that it runs out.
				_renderer.SetVisitEnabled(true);
			} else {
				_blinkTime -= timeMult;
				if (_blinkTime <= 0.0f) {
					_renderer.SetVisitEnabled(!_renderer.IsVisitEnabled());
					_blinkTime = BlinkFrames;
				}
			}
		}

		if (_controllableTimeout > 0.0f) {
			_controllableTimeout -= timeMult;
			// Written again in every call while the timeout runs, so control given back elsewhere
			// in the meantime is lost at the next call.
			_controllable = false;
			if (_controllableTimeout <= 0.0f) {
				_controllableTimeout = 0.0f;
				_controllable = true;
				if (_isOnPole) {
					// Leaving the pole tries to move up by one pixel, stopping at the first
					// attempt that succeeds and giving up after PoleReleaseMostLift attempts.
					Tiles::TileCollisionParams params;
					for (std::int32_t i = 0; i < PoleReleaseMostLift; i++) {
						if (TryMoveByWithParams(params, 0.0f, -1.0f)) {
							break;
						}
					}
					SetState(ActorState::Gravity, true);
					_isOnPole = false;
					_wasMoving = false;
					// A second, short timeout follows the release. Control stays on for the rest
					// of this call and is taken away by the next one; as the pole flag is already
					// cleared, the end of this timeout only returns control.
					_controllableTimeout = PoleReleaseControlFrames;
					_poleCooldown = PoleLeftCooldown;
				}
			}
		}

		// Returns true only in the call where the timer runs out. The timer is left at zero or
		// slightly below (0.5 less a step of 1 stays at -0.5), so other code must test for "<= 0"
		// and not for equality.
		auto countDown = [timeMult](float& timer) {
			if (timer > 0.0f) {
				timer -= timeMult;
				return timer <= 0.0f;
			}
			return false;
		};

		countDown(_jumpCooldown);
		if (_sidekickDelay > 0.0f) {
			_sidekickDelay -= timeMult;
			if (_sidekickDelay <= 0.0f) {
				const bool eligible = !reforged && _playerType == PlayerType::Ivra && _level->IsActionPressed(this, PlayerAction::Down, true) &&
					_level->IsActionPressed(this, PlayerAction::Jump, true);
				if (eligible) {
					if (_controllableExternal && (_currentSpecialMove == SpecialMoveType::None || _currentSpecialMove == SpecialMoveType::Sidekick) &&
						_suspendType == SuspendType::None && _activeModifier == Modifier::None && !_inWater && !(_dizzyTime > 0.0f) && IsGrounded()) {
						StartSidekickDash();
					} else {
						// Both keys are still held but the dash cannot start yet. The tiny
						// remainder makes the delay run out again next call, which repeats the
						// test until the dash starts or a key is released.
						_sidekickDelay = Epsilon;
					}
				} else {
					_sidekickDelay = 0.0f;
				}
			}
		}
		countDown(_pinballLockTime);
		countDown(_springCooldown);
		if (_uppercutTime > 0.0f) {
			_uppercutTime = std::max(0.0f, _uppercutTime - timeMult);
		}
		countDown(_jumpReleaseTime);
		countDown(_pinballPaddleTime);
		countDown(_airJumpPressTime);
		// A launch and a push from outside end at the Legacy running and walking limits, in both rule sets.
		if (countDown(_springLaunchTime)) {
			_velocity.X = std::clamp(_velocity.X, -Legacy::RunSpeed, Legacy::RunSpeed);
		}
		if (countDown(_externalPushTime)) {
			_velocity.X = std::clamp(_velocity.X, -Legacy::WalkSpeed, Legacy::WalkSpeed);
		}
		countDown(_weaponCooldown);
		countDown(_bonusWarpCooldown);
		countDown(_poleCooldown);
		if (countDown(_gemStreakTime)) {
			_gemStreak = 0;
		}
		countDown(_waterTransitionCooldown);

		// The countdown has to stand first in the condition: after any of the other tests,
		// short-circuiting would stop the timer whenever they fail. If the pose runs out while one
		// of them fails, no ending transition is played later.
		if (countDown(_firingPoseTime) && _animation != nullptr && (_animation->State & FiringPoseEndExcluded) == 0 && !_isBrakeTransition &&
			!_isOnPole) {
			const std::uint32_t state = _animation->State;
			// The order of the tests matters. Hanging carries the jump and fall bits together, so
			// it must be recognised before the branch that accepts either bit alone.
			if ((state & StateJump) != 0 && (state & StateFall) != 0) {
				SetTransition(HangShootEndTransition, true);
			} else if ((state & StateCopter) != 0) {
				SetAnimation(AnimState(StateCopter));
				SetTransition(CopterShootEndTransition, true);
			} else if ((state & (StateJump | StateFall)) != 0) {
				SetTransition(AirShootEndTransition, true);
			} else if ((state & StateCrouch) != 0) {
				SetAnimation(AnimState(StateCrouch));
			} else {
				SetTransition(ShootEndTransition, true);
			}
		}

		countDown(_weaponFlashTime);
		countDown(_dizzyTime);
		if (countDown(_shieldTime)) {
			_activeShield = ShieldType::None;
		}

		if (_sugarRushLeft > 0.0f) {
			_sugarRushLeft -= timeMult;
			if (_sugarRushLeft <= 0.0f) {
				_renderer.SetRendererType(RendererType::Default);
			} else {
				_sugarRushSparkleTime -= timeMult;
				if (_sugarRushSparkleTime <= 0.0f) {
					// The next sparkle comes after a random gap between zero and
					// SparkleMostFrames, so the sparkles do not fall into a rhythm.
					_sugarRushSparkleTime = Vorn::Random().NextFloatRange(0.0f, SparkleMostFrames);
					CreateSparkleDebris(_level, _metadata, _position, _renderer.GetLayer());
				}
			}
		}

		// Requests 1 and 3 are handled once and then move to the resting values 2 and 0. The
		// outline replaces only the default look and is removed only if it is still showing, so a
		// frozen or other special look is not overwritten.
		if (_outlineRequest == 1) {
			if (_renderer.GetRendererType() == RendererType::Default) {
				_renderer.SetRendererType(RendererType::Outline);
			}
			_outlineRequest = 2;
		} else if (_outlineRequest == 3) {
			if (_renderer.GetRendererType() == RendererType::Outline) {
				_renderer.SetRendererType(RendererType::Default);
			}
			_outlineRequest = 0;
		}

		if (_activeModifier == Modifier::Copter || _activeModifier == Modifier::LizardCopter) {
			_copterFramesLeft -= timeMult;
			if (_copterFramesLeft <= 0.0f) {
				_isFlightCheat = false;
				SetModifier(Modifier::None);
			} else if (_modifierActor != nullptr) {
				// The modifier's own actor is carried along at the character's position for as
				// long as time is left.
				_modifierActor->SetPosition(_position);
			}
		}

		const Vorn::Vector3f soundPos(_position.X, _position.Y, 0.0f);
		// Read only now because the end of the firing pose above may have changed the animation.
		// Without an animation the state is 0, which stops both the copter and the airboard loops.
		const std::uint32_t state = (_animation != nullptr ? _animation->State : 0);
		if (_copterSound != nullptr) {
			if ((state & StateCopter) == 0) {
				_copterSound->stop();
				_copterSound = nullptr;
			} else {
				_copterSound->setPosition(soundPos);
				_copterSound->setGain(0.8f);
			}
		}
		if (_revUpSound != nullptr) {
			// Unlike the two loops, this sound is not tied to an animation bit; it is let go once
			// it has finished playing.
			if (_revUpSound->isPlaying()) {
				_revUpSound->setPosition(soundPos);
				_revUpSound->setGain(0.8f);
			} else {
				_revUpSound = nullptr;
			}
		}
		if (_airboardSound != nullptr) {
			if ((state & StateAirboard) == 0) {
				_airboardSound->stop();
				_airboardSound = nullptr;
			} else {
				_airboardSound->setPosition(soundPos);
				_airboardSound->setGain(0.8f);
			}
		}

		UpdateTrail(timeMult);

		// Counted after the trail update, which adds no lights while this timer is above zero; the
		// trail can therefore resume in the next call at the earliest.
		if (countDown(_noControlFlightTime)) {
			SetState(ActorState::TileCollisions | ActorState::Gravity, true);
			_controllable = true;
			const float limit = (_isRunning ? Legacy::RunSpeed : Legacy::WalkSpeed);
			_velocity.X = std::clamp(_velocity.X, -limit, limit);
		}
	}

	// Ages the existing lights first, then lays new ones along the path from the last light's
	// position, so a new light is not faded in the frame it appears.
	void Player::UpdateTrail(float timeMult)
	{
		if (!PreferencesCache::ShowPlayerTrails) {
			_trail.clear();
			_lastTrailPosition = _position;
			return;
		}
		for (std::size_t i = 0; i < _trail.size();) {
			LightEmitter& light = _trail[i];
			light.Intensity -= TrailFadeRate * timeMult;
			light.Brightness -= TrailFadeRate * timeMult;
			light.RadiusFar -= TrailShrinkRate * timeMult;
			if (light.RadiusFar <= 0.0f) {
				// The last light fills the gap and the index stays where it is, so the moved light
				// is still aged in this pass and none is skipped.
				light = _trail.back();
				_trail.pop_back();
			} else {
				i++;
			}
		}

		const float speedSquared = _velocity.X * _velocity.X + _velocity.Y * _velocity.Y;
		const bool fast = _dashTime > 0.0f || _currentSpecialMove == SpecialMoveType::Uppercut ||
			speedSquared > (_isRunning ? TrailRunningSpeedSquared : TrailSpeedSquared);
		if (_noControlFlightTime > 0.0f || !fast) {
			// The starting point follows a slow character; otherwise the first fast frame would
			// lay lights over the whole slow stretch.
			_lastTrailPosition = _position;
			return;
		}
		// One light every TrailSpacing pixels of the path; a position that jumped far (a warp, a carrier) is not traced
		// beyond the cap: the trail starts again where the character is.
		const Vorn::Vector2f path = _position - _lastTrailPosition;
		const float length = std::sqrt(path.X * path.X + path.Y * path.Y);
		// The starting point is kept here, so short moves add up: three frames of 4 pixels make 12
		// and give one light at 10. This also keeps a zero length out of the division below.
		if (!(length >= TrailSpacing)) {
			return;
		}
		// For a path of 25 pixels the step is 0.4 of it: lights go to 10 and 20, and the remaining
		// 5 pixels count towards the next frame.
		const Vorn::Vector2f step = path * (TrailSpacing / length);
		std::int32_t added = 0;
		float travelled = TrailSpacing;
		while (travelled <= length && added < MaxTrailLightsPerFrame) {
			_lastTrailPosition = _lastTrailPosition + step;
			LightEmitter& light = _trail.emplace_back();
			light.Pos = _lastTrailPosition;
			light.Intensity = 0.5f;
			light.Brightness = 0.8f;
			light.RadiusNear = 0.0f;
			light.RadiusFar = 28.0f;
			added++;
			travelled += TrailSpacing;
		}
		// True only when the cap stopped the loop with path still left to cover.
		if (travelled <= length) {
			_lastTrailPosition = _position;
		}
	}
}
