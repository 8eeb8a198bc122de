/*
 * Drives a plain walker that can also start in mid-air, dropped from a copter.
 * `_fallingFromCopter` divides the two phases: `OnActivated` sets it from the event parameters,
 * `OnUpdate` holds back walking and noises while it is set, and `OnHitFloor` clears it.
 */
#include "Zelk2/Actors/Enemies/Lizard.h"

#include "Shared/IO/Stream.h"
#include "Vorn/Base/Random.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

namespace Zelk2::Actors::Enemies
{
	namespace
	{
		constexpr std::uint32_t Score = 100;
		constexpr float WalkSpeed = 1.0f;
		constexpr float NoiseChance = 0.002f;
		constexpr float NoiseGain = 0.4f;
		/** The sideways tries of a lizard made inside a wall, in order. */
		constexpr float WallShifts[] = {4.0f, -4.0f, 8.0f, -8.0f, 12.0f, -12.0f};
		constexpr std::uint8_t BlockedBit = 0x01;
		constexpr std::uint8_t FallingBit = 0x02;
	}

	Lizard::Lizard() : _blockedLastStep(false), _fallingFromCopter(false) {}

	Lizard::~Lizard() = default;

	void Lizard::Preload(const ActorActivationDetails& details)
	{
		// This choice must match the one in `OnActivated`, or the metadata preloaded would not be
		// the metadata requested.
		const bool christmas = (details.EventParams != nullptr && details.EventParams[0] == ChristmasTheme);
		PreloadMetadata(christmas ? Content::MetadataPaths[0] : Content::MetadataPaths[1]);
	}

	bool Lizard::OnActivated(const ActorActivationDetails& details)
	{
		static constexpr std::uint8_t NoParams[EventParameterSize] = {};
		// Byte 0 picks the theme, byte 1 the fall, and byte 2 the facing, which is read only for a
		// falling lizard. Null parameters count as zeros: no fall and a random facing.
		const std::uint8_t* params = (details.EventParams != nullptr ? details.EventParams : NoParams);
		_fallingFromCopter = (params[1] != 0);
		bool facingLeft;
		if (_fallingFromCopter) {
			SetHealthByDifficulty(FallingBaseHealth);
			facingLeft = (params[2] != 0);
		} else {
			SetHealthByDifficulty(BaseHealth);
			facingLeft = Vorn::Random().NextBool();
		}
		SetState(ActorState::ShortTileProbe, true);
		_scoreValue = Score;
		RequestMetadata(params[0] == ChristmasTheme ? Content::MetadataPaths[0] : Content::MetadataPaths[1]);
		SetFacingLeft(facingLeft);
		SetAnimation(Content::Walk);
		_velocity.X = ByFacing(WalkSpeed);
		// A falling lizard has to stay in the air, so it is only shifted sideways and not placed
		// on the ground.
		if (_fallingFromCopter) {
			MoveOutOfWall();
		} else if (GetState(ActorState::Gravity) && GetState(ActorState::TileCollisions)) {
			PlaceOnGround();
		}
		return true;
	}

	void Lizard::MoveOutOfWall()
	{
		if (_level == nullptr) {
			return;
		}
		// The test below reads `_hitbox`, so the box has to match the current position first.
		OnUpdateHitbox();
		Tiles::TileCollisionParams params;
		params.Downwards = (_velocity.Y >= 0.0f);
		if (_level->IsPositionEmpty(this, _hitbox, params, nullptr)) {
			return;
		}
		// The first free shift wins; with none it stays where its copter was.
		for (float shift : WallShifts) {
			// The nearest shifts come first, right before left: with 4 pixels blocked both ways
			// and 8 free both ways, it moves 8 to the right.
			if (TryMoveByWithParams(params, shift, 0.0f)) {
				return;
			}
		}
	}

	void Lizard::OnUpdate(float timeMult)
	{
		EnemyBase::OnUpdate(timeMult);
		if (_freezeFrames > 0.0f || _fallingFromCopter) {
			return;
		}
		TakeWalkerStep(WalkSpeed, _blockedLastStep);
		// At 0.002 a frame this is about one noise in 500 frames.
		if (Vorn::Random().NextFloat() < timeMult * NoiseChance) {
			PlaySfxAtPosition(Content::Noise, NoiseGain);
		}
	}

	void Lizard::OnUpdateHitbox()
	{
		UpdateHitbox(30, 30);
	}

	void Lizard::OnHitFloor(float timeMult)
	{
		static_cast<void>(timeMult);
		SetState(ActorState::Grounded, true);
		// Landing counts once: the health is set anew from `BaseHealth`, whatever the fall left of
		// it. Later floor hits only set Grounded.
		if (_fallingFromCopter) {
			_fallingFromCopter = false;
			SetHealthByDifficulty(BaseHealth);
		}
	}

	// A wall sets Grounded too but does not end a fall, so walking and the landing health still
	// wait for the floor.
	void Lizard::OnHitWall(float timeMult)
	{
		static_cast<void>(timeMult);
		SetState(ActorState::Grounded, true);
	}

	bool Lizard::OnPerish(ActorBase* collider)
	{
		return PerishAsEnemy(collider);
	}

	void Lizard::OnSerialize(Haxel::IO::Stream& dest)
	{
		EnemyBase::OnSerialize(dest);
		dest.WriteValue<std::uint8_t>(std::uint8_t((_blockedLastStep ? BlockedBit : 0) | (_fallingFromCopter ? FallingBit : 0)));
	}

	void Lizard::OnDeserialize(Haxel::IO::Stream& src)
	{
		EnemyBase::OnDeserialize(src);
		const std::uint8_t bits = src.ReadValue<std::uint8_t>();
		if ((bits & ~(BlockedBit | FallingBit)) != 0) {
			WarnRefusedState("lizard");
			return;
		}
		_blockedLastStep = (bits & BlockedBit) != 0;
		// A lizard stored in mid-fall goes on falling and still gets its landing health from
		// `OnHitFloor`.
		_fallingFromCopter = (bits & FallingBit) != 0;
	}
}
