// The actor's state record, written into resume files, level states carried between levels,
// checkpoints and multiplayer snapshots, and read back from them. Its field order and encodings are
// fixed; classes append their own fields after it. What is read comes from files and peers: a value
// that is not a number or infinite is not applied, nor a position beyond the level's reach.

#include "Zelk2/Actors/ActorBase.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/Stream.h"
#include "Zelk2/Resources/Metadata.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Zelk2::Actors
{
	namespace
	{
		/** The animation field's value for "none"; five bytes as a variable-length integer. */
		constexpr std::uint32_t NoAnimation = 0xFFFFFFFFu;
		constexpr std::uint8_t VisibleFlag = 0x01;
		constexpr std::uint8_t PausedFlag = 0x02;
		constexpr float FullTurn = 2.0f * std::numbers::pi_v<float>;

		/** An angle brought into (-2 pi, 2 pi) by whole turns. */
		float reduceAngle(float angle) noexcept
		{
			if (std::fabs(angle) >= FullTurn) {
				angle -= FullTurn * std::trunc(angle / FullTurn);
				if (!(std::fabs(angle) < FullTurn)) {
					angle -= std::copysign(FullTurn, angle);
				}
			}
			return angle;
		}

		/** Stores `value` in `target` when it is finite; false when it was refused. */
		bool applyFinite(float& target, float value) noexcept
		{
			if (!std::isfinite(value)) {
				return false;
			}
			target = value;
			return true;
		}
	}

	void ActorBase::OnSerialize(Haxel::IO::Stream& dest)
	{
		const float motion[] = {_position.X, _position.Y, _velocity.X, _velocity.Y, _pushForce.X, _pushForce.Y, _liftForce, _restitution,
			_pushDamping, _freezeFrames};
		for (float value : motion) {
			dest.WriteValue<float>(value);
		}
		dest.WriteVariableInt32(_hitPoints);
		dest.WriteVariableInt32(_maxHitPoints);
		dest.WriteVariableUint32(std::uint32_t(_state & SnapshotStateMask));
		dest.WriteVariableUint32(_animation != nullptr ? _animation->State : NoAnimation);
		dest.WriteValue<float>(_transition != nullptr ? 0.0f : _renderer._time);
		const std::uint8_t flags = std::uint8_t((_renderer.IsVisitEnabled() ? VisibleFlag : 0) | (_renderer._paused ? PausedFlag : 0));
		dest.WriteValue<std::uint8_t>(flags);
		dest.WriteValue<std::uint16_t>(_renderer.GetLayer());
		dest.WriteValue<float>(_renderer.GetRotation());
		dest.WriteValue<float>(_renderer.GetScale().X);
		dest.WriteValue<float>(_renderer.GetScale().Y);
		dest.WriteValue<float>(_renderer.GetColor().A);
	}

	void ActorBase::OnDeserialize(Haxel::IO::Stream& src)
	{
		float motion[10];
		for (float& value : motion) {
			value = src.ReadValue<float>();
		}
		const std::int32_t hitPoints = src.ReadVariableInt32();
		const std::int32_t maxHitPoints = src.ReadVariableInt32();
		const std::uint32_t state = src.ReadVariableUint32();
		const std::uint32_t animation = src.ReadVariableUint32();
		const float time = src.ReadValue<float>();
		const std::uint8_t flags = src.ReadValue<std::uint8_t>();
		const std::uint16_t layer = src.ReadValue<std::uint16_t>();
		const float rotation = src.ReadValue<float>();
		const float scaleX = src.ReadValue<float>();
		const float scaleY = src.ReadValue<float>();
		const float alpha = src.ReadValue<float>();

		bool allApplied = true;
		// A coordinate the movement would repair at once has nothing to be restored to: it is not applied either.
		for (std::size_t i = 0; i < 2; i++) {
			if (IsValidCoordinate(motion[i])) {
				(i == 0 ? _position.X : _position.Y) = motion[i];
			} else {
				allApplied = false;
			}
		}
		float* targets[] = {&_velocity.X, &_velocity.Y, &_pushForce.X, &_pushForce.Y, &_liftForce, &_restitution, &_pushDamping, &_freezeFrames};
		for (std::size_t i = 0; i < std::size(targets); i++) {
			allApplied = applyFinite(*targets[i], motion[i + 2]) && allApplied;
		}
		_hitPoints = hitPoints;
		_maxHitPoints = maxHitPoints;
		_state = (ActorState(state) & SnapshotStateMask) | (_state & ~SnapshotStateMask);

		DiscardTransition();
		if (animation != NoAnimation && (_animation == nullptr || _animation->State != animation)) {
			_animation = nullptr;
			SetAnimation(AnimState(animation));
		}
		if (_animation != nullptr && _renderer._duration >= 0.0f) {
			float restored = _renderer._time;
			allApplied = applyFinite(restored, time) && allApplied;
			_renderer._time = std::clamp(restored, 0.0f, std::max(_renderer._duration, 0.0f));
			_renderer.UpdateVisibleFrame();
		}

		_renderer.SetVisitEnabled((flags & VisibleFlag) != 0);
		_renderer._paused = ((flags & PausedFlag) != 0 || _freezeFrames > 0.0f);
		_renderer.SetLayer(layer);

		if (std::isfinite(rotation)) {
			_renderer.SetRotation(reduceAngle(rotation));
		} else {
			allApplied = false;
		}
		if (std::isfinite(scaleX) && std::isfinite(scaleY)) {
			_renderer.SetScale(Vorn::Vector2f(scaleX, scaleY));
		} else {
			allApplied = false;
		}
		if (std::isfinite(alpha)) {
			_renderer.SetAlpha(std::clamp(alpha, 0.0f, 1.0f));
		} else {
			allApplied = false;
		}
		if (!allApplied) {
			LOGW("The state of actor \"{}\" holds values that are not numbers or a position out of reach; they were left as they were",
				(_metadata != nullptr ? Haxel::Containers::StringView(_metadata->Path) : Haxel::Containers::StringView("<no metadata>")));
		}

		if (GetState(ActorState::FacingLeft) != _renderer.IsFlippedX()) {
			_renderer.SetFlippedX(GetState(ActorState::FacingLeft));
		}

		_framePosition = _position;
		_renderer.SetPosition(std::round(_position.X), std::round(_position.Y));
		OnUpdateHitbox();
		MarkMoved();
	}
}
