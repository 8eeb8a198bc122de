// The actor collision pass of the end of frame: destroyed actors leave the level, moved actors
// re-fit their leaves of the broad-phase tree, the leaves that moved find the leaves they may
// touch, and each pair found is tested once and handed to the actors' collision handlers.

#include "Zelk2/LevelHandler/LevelHandler.h"

#include "Zelk2/Actors/ActorBase.h"
#include "Zelk2/Resources/GenericGraphicResource.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

using Vorn::AABBf;
using Zelk2::Actors::ActorBase;
using Zelk2::Actors::ActorState;

namespace Zelk2
{
	namespace
	{
		/** Turned by more than this, an actor is tested through its transformed frame. */
		constexpr float RotationThreshold = 0.1f;
		/** Mask samples lie this many pixels apart in each direction. */
		constexpr float SampleStep = 3.0f;

		bool isRotated(const ActorBase& actor) noexcept
		{
			return std::fabs(actor.GetAngle()) > RotationThreshold;
		}

		/** Whether an actor has a shape to test: a frame shown, or its hitbox when it collides by box alone. */
		bool hasShape(const ActorBase& actor, ActorBase::ShownFrame& frame) noexcept
		{
			const bool shown = actor.GetShownFrame(frame);
			return shown || actor.GetState(ActorState::BoxOnlyCollisions);
		}

		/** How many samples, a step apart from 0, lie below `length`; at most what a sheet's frame can hold. */
		std::int32_t samplesOver(float length) noexcept
		{
			constexpr float most = 65536.0f;
			if (!(length > 0.0f)) {
				return 0;
			}
			return std::int32_t(std::ceil(std::min(length, most) / SampleStep));
		}

		/** The mask bit of `actor`'s frame under level point (x, y), its column mirrored when it faces left. */
		bool isSolidAt(const ActorBase& actor, const ActorBase::ShownFrame& frame, const AABBf& bounds, float x, float y) noexcept
		{
			const float dx = std::floor(x - bounds.L);
			const float dy = std::floor(y - bounds.T);
			// Outside the frame (or not a number): no pixel of it.
			if (!(dx >= 0.0f && dy >= 0.0f && dx < float(frame.Source.W) && dy < float(frame.Source.H))) {
				return false;
			}
			std::int32_t column = std::int32_t(dx);
			const std::int32_t row = std::int32_t(dy);
			if (actor.GetState(ActorState::FacingLeft)) {
				column = frame.Source.W - 1 - column;
			}
			return ActorBase::IsFramePixelSet(frame, column, row);
		}
	}

	void LevelHandler::HandleActorDestroyed(ActorBase* actor)
	{
		// A single-player level keeps nothing about its actors beyond the list and the tree.
		static_cast<void>(actor);
	}

	void LevelHandler::UpdateActorTree(float timeMult)
	{
		_actors.eraseUnorderedIf([this, timeMult](const std::shared_ptr<ActorBase>& entry) {
			ActorBase* actor = entry.get();
			if (actor->GetState(ActorState::Destroyed)) {
				HandleActorDestroyed(actor);
				const std::int32_t proxy = actor->_treeProxy;
				if (proxy != Collisions::DynamicTree::NullNode) {
					// A leaf added and destroyed in the same frame never reaches the pair search.
					std::replace(_collisionMoveBuffer.begin(), _collisionMoveBuffer.end(), proxy, Collisions::DynamicTree::NullNode);
					_collisions.DestroyProxy(proxy);
					actor->_treeProxy = Collisions::DynamicTree::NullNode;
				}
				// Others (a generator, the boss) may still hold the actor: it leaves the scene now all the same.
				actor->_renderer.RemoveFromParent();
				return true;
			}

			if (actor->GetState(ActorState::Moved) && actor->_treeProxy != Collisions::DynamicTree::NullNode) {
				actor->UpdateCollisionAABB();
				// The box reaches back over this frame's motion, on the side the actor came from.
				AABBf box = actor->_frameBounds;
				const Vorn::Vector2f motion = actor->_position - actor->_framePosition;
				if (motion.X > 0.0f) {
					box.L -= motion.X;
				} else if (motion.X < 0.0f) {
					box.R -= motion.X;
				}
				if (motion.Y > 0.0f) {
					box.T -= motion.Y;
				} else if (motion.Y < 0.0f) {
					box.B -= motion.Y;
				}
				// The tree alone stretches the box ahead by its displacement factor: the frame's motion is passed as it is.
				_collisions.MoveProxy(actor->_treeProxy, box, actor->_velocity * timeMult);
				_collisionMoveBuffer.push_back(actor->_treeProxy);
				actor->SetState(ActorState::Moved, false);
			}
			return false;
		});
	}

	void LevelHandler::ResolveCollisions()
	{
		_collisionPairBuffer.clear();
		// Handlers may add actors, which join the move buffer for the next frame: only the entries searched are consumed.
		const std::size_t searched = _collisionMoveBuffer.size();
		_collisionPairSearch.Find(_collisions, std::span<const std::int32_t>(_collisionMoveBuffer.data(), searched), _collisionPairBuffer);
		std::sort(_collisionPairBuffer.begin(), _collisionPairBuffer.end());

		for (std::size_t i = 0; i < _collisionPairBuffer.size(); i++) {
			if (i > 0 && _collisionPairBuffer[i] == _collisionPairBuffer[i - 1]) {
				continue;
			}
			ActorBase* a = _collisions.GetActor(_collisionPairBuffer[i].first);
			ActorBase* b = _collisions.GetActor(_collisionPairBuffer[i].second);
			if (a == nullptr || b == nullptr || !(a->GetState(ActorState::ActorCollisions) || b->GetState(ActorState::ActorCollisions)) ||
				a->GetState(ActorState::Destroyed) || b->GetState(ActorState::Destroyed)) {
				continue;
			}

			const bool aBoxOnly = a->GetState(ActorState::BoxOnlyCollisions);
			const bool bBoxOnly = b->GetState(ActorState::BoxOnlyCollisions);
			bool touching;
			if (!aBoxOnly && isRotated(*a)) {
				touching = (bBoxOnly ? a->IsCollidingWithTransformed(b->_hitbox) : a->IsCollidingWithActor(*b));
			} else if (!bBoxOnly && isRotated(*b)) {
				touching = (aBoxOnly ? b->IsCollidingWithTransformed(a->_hitbox) : a->IsCollidingWithActor(*b));
			} else if (aBoxOnly && bBoxOnly) {
				// Two boxes: what the pixel test comes to, without looking for frames.
				touching = a->_hitbox.Overlaps(b->_hitbox);
			} else {
				ActorBase::ShownFrame frameA, frameB;
				const bool shapeA = hasShape(*a, frameA);
				const bool shapeB = hasShape(*b, frameB);
				if (shapeA && shapeB) {
					touching = ArePixelsColliding(*a, *b);
				} else if (shapeA) {
					touching = a->IsCollidingWith(b->_hitbox);
				} else if (shapeB) {
					touching = b->IsCollidingWith(a->_hitbox);
				} else {
					touching = false;
				}
			}
			if (!touching) {
				touching = a->IsSweptCollidingWith(*b) || b->IsSweptCollidingWith(*a);
			}
			if (touching && !a->OnHandleCollision(b)) {
				b->OnHandleCollision(a);
			}
		}

		for (std::size_t i = 0; i < searched; i++) {
			_collisions.ClearMoved(_collisionMoveBuffer[i]);
		}
		_collisionMoveBuffer.erase(_collisionMoveBuffer.begin(), _collisionMoveBuffer.begin() + searched);
	}

	bool LevelHandler::ArePixelsColliding(ActorBase& a, ActorBase& b)
	{
		ActorBase::ShownFrame frameA, frameB;
		const bool shownA = a.GetShownFrame(frameA);
		const bool shownB = b.GetShownFrame(frameB);
		const bool aBoxOnly = a.GetState(ActorState::BoxOnlyCollisions) || !shownA;
		const bool bBoxOnly = b.GetState(ActorState::BoxOnlyCollisions) || !shownB;
		const AABBf boxA = (aBoxOnly ? a._hitbox : a.GetShownFrameBounds(frameA));
		const AABBf boxB = (bBoxOnly ? b._hitbox : b.GetShownFrameBounds(frameB));
		if (!boxA.Overlaps(boxB)) {
			return false;
		}
		if (aBoxOnly && bBoxOnly) {
			return true;
		}
		const AABBf overlap(std::max(boxA.L, boxB.L), std::max(boxA.T, boxB.T), std::min(boxA.R, boxB.R), std::min(boxA.B, boxB.B));
		const bool maskA = (!aBoxOnly && frameA.Graphics->Mask != nullptr);
		const bool maskB = (!bBoxOnly && frameB.Graphics->Mask != nullptr);
		if ((!aBoxOnly && !maskA) || (!bBoxOnly && !maskB)) {
			return a._hitbox.Overlaps(b._hitbox);
		}
		// Both masks, or the one of the framed actor, sampled at the same level points. The overlap lies
		// within a frame, so the counts stay small; counting them keeps far-off positions, where adding a
		// step no longer changes a float, from looping.
		const std::int32_t columns = samplesOver(overlap.R - overlap.L);
		const std::int32_t rows = samplesOver(overlap.B - overlap.T);
		for (std::int32_t j = 0; j < rows; j++) {
			const float y = overlap.T + float(j) * SampleStep;
			for (std::int32_t i = 0; i < columns; i++) {
				const float x = overlap.L + float(i) * SampleStep;
				if ((aBoxOnly || isSolidAt(a, frameA, boxA, x, y)) && (bBoxOnly || isSolidAt(b, frameB, boxB, x, y))) {
					return true;
				}
			}
		}
		return false;
	}
}
