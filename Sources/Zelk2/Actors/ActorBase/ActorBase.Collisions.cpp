// An actor's collision box for the broad phase and the narrow-phase tests the level's collision
// pass and box queries ask of it: against a box, against another actor at any rotation, and swept
// over the frame's motion. Shapes are the frame's collision mask, sampled every third pixel.

#include "Zelk2/Actors/ActorBase.h"

#include "Zelk2/Resources/GenericGraphicResource.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

using Vorn::AABBf;
using Vorn::Vector2f;

namespace Zelk2::Actors
{
	namespace
	{
		/** Mask samples lie this many pixels apart in each direction. */
		constexpr std::int32_t SampleStep = 3;
		/** Turned by more than this, an actor is tested through its transformed frame. */
		constexpr float RotationThreshold = 0.1f;
		/** A mover slower than this per frame is left to the shape tests. */
		constexpr float SweptMinimumMotion = 8.0f;

		/**
			`value` truncated towards zero, kept inside the int32 range; NaN gives `fallback`. Positions
			come from actors that hostile levels can push anywhere: no conversion may overflow.
		*/
		std::int32_t truncClamped(float value, std::int32_t fallback) noexcept
		{
			if (!(value == value)) {
				return fallback;
			}
			constexpr float limit = 2147483520.0f;
			return std::int32_t(std::clamp(value, -limit, limit));
		}

		/** A point transform of the plane: x' = A x + C y + X, y' = B x + D y + Y. */
		struct Affine
		{
			float A = 1.0f, B = 0.0f, C = 0.0f, D = 1.0f, X = 0.0f, Y = 0.0f;

			Vector2f Apply(float x, float y) const noexcept
			{
				return Vector2f(A * x + C * y + X, B * x + D * y + Y);
			}

			/** The inverse; the identity when the transform is singular (mirroring and rotation never are). */
			Affine Inverse() const noexcept
			{
				const float det = A * D - B * C;
				if (!(std::fabs(det) > 0.0f)) {
					return {};
				}
				Affine r;
				r.A = D / det;
				r.B = -B / det;
				r.C = -C / det;
				r.D = A / det;
				r.X = -(r.A * X + r.C * Y);
				r.Y = -(r.B * X + r.D * Y);
				return r;
			}

			/** This transform applied after `first`. */
			Affine After(const Affine& first) const noexcept
			{
				Affine r;
				r.A = A * first.A + C * first.B;
				r.B = B * first.A + D * first.B;
				r.C = A * first.C + C * first.D;
				r.D = B * first.C + D * first.D;
				r.X = A * first.X + C * first.Y + X;
				r.Y = B * first.X + D * first.Y + Y;
				return r;
			}
		};

		/**
			The frame transform: frame pixels moved by `offset`, mirrored in x when the actor faces left,
			turned by its angle (the scene graph's convention) and placed at its position.
		*/
		Affine frameTransform(const ActorBase& actor, float offsetX, float offsetY) noexcept
		{
			float s, c;
			::sincosf(actor.GetAngle(), &s, &c);
			const float m = (actor.GetState(ActorState::FacingLeft) ? -1.0f : 1.0f);
			Affine t;
			t.A = c * m;
			t.B = s * m;
			t.C = -s;
			t.D = c;
			t.X = c * m * offsetX - s * offsetY + actor._position.X;
			t.Y = s * m * offsetX + c * offsetY + actor._position.Y;
			return t;
		}

		/** The transform of a shown frame's trimmed pixels into the level. */
		Affine pixelTransform(const ActorBase& actor, const ActorBase::ShownFrame& frame) noexcept
		{
			return frameTransform(actor, float(frame.Trim.X - frame.Hotspot.X), float(frame.Trim.Y - frame.Hotspot.Y));
		}

		/** The bound of a w × h rectangle under `t`; with `outwards` rounded to whole pixels away from its inside. */
		AABBf transformedBounds(const Affine& t, float w, float h, bool outwards) noexcept
		{
			const Vector2f corners[] = {t.Apply(0.0f, 0.0f), t.Apply(w, 0.0f), t.Apply(0.0f, h), t.Apply(w, h)};
			AABBf bounds(corners[0].X, corners[0].Y, corners[0].X, corners[0].Y);
			for (const Vector2f& corner : corners) {
				bounds.L = std::min(bounds.L, corner.X);
				bounds.T = std::min(bounds.T, corner.Y);
				bounds.R = std::max(bounds.R, corner.X);
				bounds.B = std::max(bounds.B, corner.Y);
			}
			if (outwards) {
				bounds = AABBf(std::floor(bounds.L), std::floor(bounds.T), std::ceil(bounds.R), std::ceil(bounds.B));
			}
			return bounds;
		}

		bool hasMask(const ActorBase::ShownFrame& frame) noexcept
		{
			return frame.Graphics->Mask != nullptr;
		}
	}

	bool ActorBase::IsFramePixelSet(const ShownFrame& frame, std::int32_t column, std::int32_t row) noexcept
	{
		if (frame.Graphics == nullptr || frame.Graphics->Mask == nullptr || column < 0 || row < 0 || column >= frame.Source.W || row >= frame.Source.H) {
			return false;
		}
		const std::int64_t pitch = frame.Graphics->GetMaskPitch();
		const std::int64_t x = std::int64_t(frame.Source.X) + column;
		const std::int64_t y = std::int64_t(frame.Source.Y) + row;
		if (pitch < 1 || x < 0 || y < 0 || x >= pitch) {
			return false;
		}
		return frame.Graphics->Mask->test(std::uint64_t(y * pitch + x));
	}

	AABBf ActorBase::GetShownFrameBounds(const ShownFrame& frame) const noexcept
	{
		const float w = float(frame.Source.W);
		const float h = float(frame.Source.H);
		const float left = (GetState(ActorState::FacingLeft) ? _position.X - (w + float(frame.Trim.X) - float(frame.Hotspot.X))
															   : _position.X - (float(frame.Hotspot.X) - float(frame.Trim.X)));
		const float top = _position.Y - (float(frame.Hotspot.Y) - float(frame.Trim.Y));
		return AABBf(left, top, left + w, top + h);
	}

	void ActorBase::UpdateCollisionAABB()
	{
		if (!GetState(ActorState::Solid | ActorState::BlockedBySolids | ActorState::ActorCollisions)) {
			return;
		}
		if (GetState(ActorState::BoxOnlyCollisions)) {
			_frameBounds = _hitbox;
			return;
		}
		ShownFrame frame;
		if (!GetShownFrame(frame)) {
			return;
		}
		const float w = float(frame.FullSize.X);
		const float h = float(frame.FullSize.Y);
		if (std::fabs(GetAngle()) <= RotationThreshold) {
			const float left = (GetState(ActorState::FacingLeft) ? _position.X + float(frame.Hotspot.X) - w : _position.X - float(frame.Hotspot.X));
			const float top = _position.Y - float(frame.Hotspot.Y);
			_frameBounds = AABBf(left, top, left + w, top + h);
		} else {
			_frameBounds = transformedBounds(frameTransform(*this, -float(frame.Hotspot.X), -float(frame.Hotspot.Y)), w, h, false);
		}
	}

	bool ActorBase::IsCollidingWith(const AABBf& box) const
	{
		if (GetState(ActorState::BoxOnlyCollisions)) {
			return _hitbox.Overlaps(box);
		}
		if (std::fabs(GetAngle()) > RotationThreshold) {
			return IsCollidingWithTransformed(box);
		}
		ShownFrame frame;
		if (!GetShownFrame(frame)) {
			return false;
		}
		const bool facingLeft = GetState(ActorState::FacingLeft);
		const AABBf bounds = GetShownFrameBounds(frame);
		if (!bounds.Overlaps(box)) {
			return false;
		}
		const AABBf overlap(std::max(bounds.L, box.L), std::max(bounds.T, box.T), std::min(bounds.R, box.R), std::min(bounds.B, box.B));
		if (overlap.R <= 0.0f || overlap.B <= 0.0f) {
			return false;
		}
		if (!hasMask(frame)) {
			return _hitbox.Overlaps(box);
		}

		const std::int32_t x0 = truncClamped(overlap.L, 0);
		const std::int32_t x1 = truncClamped(overlap.R, 0);
		const std::int32_t y0 = truncClamped(overlap.T, 0);
		const std::int32_t y1 = truncClamped(overlap.B, 0);
		const std::int64_t frameLeft = truncClamped(bounds.L, 0);
		const std::int64_t frameTop = truncClamped(bounds.T, 0);
		for (std::int64_t x = x0; x < x1; x += SampleStep) {
			std::int64_t column = x - frameLeft;
			if (facingLeft) {
				column = std::int64_t(frame.Source.W) - 1 - column;
			}
			for (std::int64_t y = y0; y < y1; y += SampleStep) {
				if (column >= 0 && column < frame.Source.W && IsFramePixelSet(frame, std::int32_t(column), std::int32_t(y - frameTop))) {
					return true;
				}
			}
		}
		return false;
	}

	bool ActorBase::IsCollidingWithTransformed(const AABBf& box) const
	{
		ShownFrame frame;
		if (!GetShownFrame(frame)) {
			return false;
		}
		const Affine m = pixelTransform(*this, frame);
		const float w = float(frame.Source.W);
		const float h = float(frame.Source.H);
		if (!transformedBounds(m, w, h, true).Overlaps(box)) {
			return false;
		}
		if (!hasMask(frame)) {
			return _hitbox.Overlaps(box);
		}
		if (frame.Source.H < 1) {
			return false;
		}
		for (std::int32_t row = 0; row < frame.Source.H; row += SampleStep) {
			for (std::int32_t column = 0; column < frame.Source.W; column += SampleStep) {
				if (!IsFramePixelSet(frame, column, row)) {
					continue;
				}
				const Vector2f p = m.Apply(float(column), float(row));
				const float x = std::round(p.X);
				const float y = std::round(p.Y);
				if (x >= box.L && x < box.R && y >= box.T && y < box.B) {
					return true;
				}
			}
		}
		return false;
	}

	bool ActorBase::IsCollidingWithActor(const ActorBase& other) const
	{
		ShownFrame mine, theirs;
		if (!GetShownFrame(mine) || !other.GetShownFrame(theirs)) {
			return false;
		}
		const Affine a = pixelTransform(*this, mine);
		const Affine b = pixelTransform(other, theirs);
		if (!transformedBounds(a, float(mine.Source.W), float(mine.Source.H), true)
				 .Overlaps(transformedBounds(b, float(theirs.Source.W), float(theirs.Source.H), true))) {
			return false;
		}
		if (!hasMask(mine) || !hasMask(theirs)) {
			return _hitbox.Overlaps(other._hitbox);
		}
		// This frame's pixels into the other frame's pixels.
		const Affine r = b.Inverse().After(a);
		for (std::int32_t row = 0; row < mine.Source.H; row += SampleStep) {
			for (std::int32_t column = 0; column < mine.Source.W; column += SampleStep) {
				const Vector2f p = r.Apply(float(column), float(row));
				const float u = std::round(p.X);
				const float v = std::round(p.Y);
				if (!(u >= 0.0f && v >= 0.0f && u < float(theirs.Source.W) && v < float(theirs.Source.H))) {
					continue;
				}
				if (IsFramePixelSet(mine, column, row) && IsFramePixelSet(theirs, std::int32_t(u), std::int32_t(v))) {
					return true;
				}
			}
		}
		return false;
	}

	bool ActorBase::IsSweptCollidingWith(const ActorBase& other) const
	{
		const Vector2f d = _position - _framePosition;
		if (!(std::max(std::fabs(d.X), std::fabs(d.Y)) > SweptMinimumMotion)) {
			return false;
		}
		float entry = 0.0f;
		float exit = 1.0f;
		const float motion[2] = {d.X, d.Y};
		const float halfSize[2] = {(_hitbox.R - _hitbox.L) * 0.5f, (_hitbox.B - _hitbox.T) * 0.5f};
		const float centre[2] = {(_hitbox.L + _hitbox.R) * 0.5f - d.X, (_hitbox.T + _hitbox.B) * 0.5f - d.Y};
		const float low[2] = {other._hitbox.L - halfSize[0], other._hitbox.T - halfSize[1]};
		const float high[2] = {other._hitbox.R + halfSize[0], other._hitbox.B + halfSize[1]};
		for (std::int32_t axis = 0; axis < 2; axis++) {
			if (motion[axis] != 0.0f) {
				const float t1 = (low[axis] - centre[axis]) / motion[axis];
				const float t2 = (high[axis] - centre[axis]) / motion[axis];
				entry = std::max(entry, std::min(t1, t2));
				exit = std::min(exit, std::max(t1, t2));
			} else if (!(centre[axis] >= low[axis] && centre[axis] <= high[axis])) {
				return false;
			}
		}
		return exit >= entry;
	}
}
