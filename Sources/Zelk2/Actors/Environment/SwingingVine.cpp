/*
 * Swings a vine by computing its points afresh from the level clock, with no motion carried over
 * from one update to the next. OnHandleCollision attaches a player by setting its _carryingObject
 * to the vine; from then on OnUpdate moves that player with the tip, and the destructor lets go of
 * those still attached. OnUpdate and OnDraw both take their angles from GetPhase, which keeps the
 * drawn segments aligned with the points.
 */
#include "Zelk2/Actors/Environment/SwingingVine.h"

#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace Zelk2::Actors::Environment
{
	namespace
	{

		constexpr float HalfPi = 0.5f * std::numbers::pi_v<float>;
		constexpr float TwoPi = 2.0f * std::numbers::pi_v<float>;
		/** Phase per frame of the level clock, and the delay of each point behind the one above it. */
		constexpr float PhaseRate = 0.04f;
		constexpr float PointDelay = 0.04f;
		/** The swing reaches this far either side of straight down. */
		constexpr float SwingAmplitude = 1.2f;
		constexpr float SegmentLength = 8.5f;
		constexpr float SegmentExponent = 0.95f;
		/** The tip's box. */
		constexpr float TipSize = 20.0f;
		/** A held player tilts by at most this much, a little behind the tip. */
		constexpr float HoldTilt = 0.6f;
		constexpr float HoldDelay = 0.6f;
		constexpr float HoldSwayX = 22.0f;
		constexpr float HoldBelow = 20.0f;
		constexpr float HoldRise = 10.0f;
		/** A sheet without a frame table keeps a border of this many pixels around each frame. */
		constexpr std::int32_t GridBorder = 2;

		// Built once, on first use, because the distances never change. The exponent below 1 draws
		// the points slightly closer together further down: point 1 lies 8.5 pixels out and point
		// 10 about 75.8, not 85. Entry 0 stays 0, so the first point is the anchor itself.
		const std::array<float, SwingingVine::PointCount>& segmentDistances()
		{
			static const std::array<float, SwingingVine::PointCount> distances = [] {
				std::array<float, SwingingVine::PointCount> d{};
				for (std::int32_t k = 1; k < SwingingVine::PointCount; k++) {
					d[std::size_t(k)] = SegmentLength * std::pow(float(k), SegmentExponent);
				}
				return d;
			}();
			return distances;
		}

		/** `player` no longer hangs from the vine. */
		void release(Player& player)
		{
			player._carryingObject = nullptr;
			// A player who has since been suspended in another way keeps its gravity, rotation and
			// animation.
			if (player._suspendType == Player::SuspendType::SwingingVine) {
				player.SetState(ActorState::Gravity, true);
				player._suspendType = Player::SuspendType::None;
				player._renderer.SetRotation(0.0f);
				player.RefreshAnimation();
			}
		}
	}

	SwingingVine::SwingingVine() : _tipAngle(HalfPi), _phaseSeed(0.0f) {}

	SwingingVine::~SwingingVine()
	{
		if (_level == nullptr) {
			return;
		}
		// Players hold a raw pointer to the vine, which would dangle once it is gone.
		for (Player* player : _level->GetPlayers()) {
			if (player != nullptr && player->_carryingObject == this) {
				release(*player);
			}
		}
	}

	float SwingingVine::GetSegmentDistance(std::int32_t index) noexcept
	{
		return (index >= 0 && index < PointCount ? segmentDistances()[std::size_t(index)] : 0.0f);
	}

	bool SwingingVine::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		SetState(ActorState::Gravity | ActorState::TileCollisions | ActorState::Freezable, false);
		SetState(ActorState::BoxOnlyCollisions, true);
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::VineAnimation);
		_renderer._paused = true;
		// Neighbouring vines swing out of step: a tile to the side is a phase of 1, a tile down one of 0.5.
		_phaseSeed = float(_eventTile.Y) * 0.5f + float(_eventTile.X);
		// Gives every point a valid place before the first update spreads them out.
		for (Vorn::Vector2f& point : _points) {
			point = _position;
		}
		if (!ContentResolver::Get().IsHeadless()) {
			for (PieceSprite& segment : _segmentCommands) {
				segment.Create();
			}
		}
		return true;
	}

	// One full swing takes 2π / 0.04, about 157 frames. A vine on tile (10, 3) has the seed 11.5,
	// so after 100 frames its phase is 15.5.
	float SwingingVine::GetPhase() const
	{
		return _phaseSeed + (_level != nullptr ? _level->GetElapsedFrames() : 0.0f) * PhaseRate;
	}

	// Empty because OnUpdate sets the box itself, around the tip.
	void SwingingVine::OnUpdateHitbox() {}

	void SwingingVine::OnUpdate(float timeMult)
	{
		ActorBase::OnUpdate(timeMult);
		const float t = GetPhase();
		float angle = HalfPi;
		for (std::int32_t k = 0; k < PointCount; k++) {
			// Y grows downwards, so π/2 points straight down and a positive sine swings to the
			// left. Each point lags by 0.04, the phase of one frame, so point k takes the
			// direction the first point had k frames earlier; this bends the vine.
			angle = std::sin(t - PointDelay * float(k)) * SwingAmplitude + HalfPi;
			_points[k] = _position + Vorn::Vector2f(std::cos(angle), std::sin(angle)) * GetSegmentDistance(k);
		}
		// The loop ends on the last point, so its angle is the tip's.
		_tipAngle = angle;
		const Vorn::Vector2f& tip = _points[PointCount - 1];
		_hitbox = Vorn::AABBf(tip.X - TipSize * 0.5f, tip.Y - TipSize * 0.5f, tip.X + TipSize * 0.5f, tip.Y + TipSize * 0.5f);

		if (_level != nullptr) {
			// Trails the phase by 0.6, or 15 frames, and stays within ±0.6. The player is thus
			// shifted sideways by up to 13.2 pixels and hangs 20 pixels below the tip at
			// mid-swing, 14 at the extremes.
			const float s = HoldTilt * std::sin(t - HoldDelay);
			for (Player* player : _level->GetPlayers()) {
				if (player == nullptr || player->_carryingObject != this) {
					continue;
				}
				const float previousX = player->_position.X;
				Tiles::TileCollisionParams params;
				params.Downwards = (player->_velocity.Y >= 0.0f);
				player->TryMoveTo(Vorn::Vector2f(tip.X - HoldSwayX * s, tip.Y + HoldBelow - HoldRise * std::abs(s)), 0, params);
				// Measured from where the player really ended up, so one stopped by a wall does
				// not turn. Moves of 0.01 pixels or less are ignored, which avoids needless flips
				// at the turning points.
				const float moved = player->_position.X - previousX;
				if (std::abs(moved) > 0.01f && (moved < 0.0f) != player->IsFacingLeft()) {
					player->SetFacingLeft(moved < 0.0f);
					player->_renderer._time = 0.0f;
				}
				player->_renderer.SetRotation(std::fmod(s, TwoPi));
				player->_renderer.UpdateVisibleFrame();
			}
		}
		// The box was changed here after the base step, so the move is flagged by hand.
		if (!GetState(ActorState::NoTreeProxy)) {
			SetState(ActorState::Moved, true);
		}
	}

	bool SwingingVine::OnHandleCollision(ActorBase* other)
	{
		Player* player = (other != nullptr ? other->As<Player>() : nullptr);
		if (player == nullptr) {
			return false;
		}
		// Just launched by a spring, or standing on something that carries it: the vine leaves it be.
		if (player->_springCooldown > 0.0f || (player->_carryingObject != nullptr && player->_carryingObject != this)) {
			return true;
		}
		// Gravity would pull against the placement in OnUpdate; it stays off until release()
		// restores it.
		player->SetState(ActorState::Gravity, false);
		player->_carryingObject = this;
		player->_canDoubleJump = true;
		player->_suspendType = Player::SuspendType::SwingingVine;
		return true;
	}

	bool SwingingVine::OnDraw(Vorn::RenderQueue& queue)
	{
		const Resources::GenericGraphicResource* graphics = _renderer._graphics;
		if (_animation == nullptr || graphics == nullptr) {
			return true;
		}
		Vorn::Recti frame = graphics->GetFrameRect(std::max(_renderer._currentFrame, 0));
		if (graphics->Frames.empty()) {
			frame = Vorn::Recti(frame.X + GridBorder, frame.Y + GridBorder, std::max(frame.W - 2 * GridBorder, 0), std::max(frame.H - 2 * GridBorder, 0));
		}
		// Cuts the frame into strips about one segment high, rounded to the nearest count and
		// never fewer than one, since the loop takes a remainder by it. A frame 64 pixels high
		// gives 8 strips, and further points start again from the top strip.
		const std::int32_t strips = std::max(1, std::int32_t(float(frame.H) / SegmentLength + 0.5f));
		const float t = GetPhase();
		for (std::int32_t i = 0; i < PointCount; i++) {
			const std::int32_t strip = i % strips;
			// Each strip's bottom is rounded just like the next one's top, so they meet without a
			// gap: 0 to 9, then 9 to 17. In a 64-pixel frame the last runs from 60 and is cut off
			// at 64.
			const std::int32_t top = std::min(std::int32_t(std::lround(float(strip) * SegmentLength)), frame.H);
			const std::int32_t bottom = std::min(std::int32_t(std::lround(float(strip + 1) * SegmentLength)), frame.H);
			PieceSprite::Placement placement;
			placement.Source = Vorn::Recti(frame.X, frame.Y + top, frame.W, std::max(bottom - top, 1));
			placement.Size = Vorn::Vector2f(float(frame.W), float(placement.Source.H));
			placement.Position = _points[i];
			// The same swing as in OnUpdate without the π/2, because a segment hanging straight
			// down is drawn unrotated.
			placement.Angle = std::sin(t - PointDelay * float(i)) * SwingAmplitude;
			placement.Layer = _renderer.GetLayer();
			placement.PaletteOffset = _animation->PaletteOffset;
			_segmentCommands[i].Draw(queue, *graphics, placement);
		}
		return true;
	}
}
