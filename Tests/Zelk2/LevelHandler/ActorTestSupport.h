#pragma once

// Actors for the level's tests: sprite sheets of one frame whose collision mask a test paints
// (`TestSheet`), and an actor whose state bits, box, frame, motion and answers the test chooses and
// which writes down the collisions and events it receives (`TestActor`).

#include <Vorn/Base/BitArray.h>
#include <Zelk2/Actors/ActorBase.h>
#include <Zelk2/LevelHandler/ILevelHandler.h>
#include <Zelk2/Resources/GenericGraphicResource.h>
#include <Zelk2/Resources/Metadata.h>

#include <functional>
#include <memory>
#include <vector>

namespace LevelTesting
{
	/** Which pixels of a frame are solid. */
	using MaskPattern = std::function<bool(int x, int y)>;

	inline MaskPattern solidMask()
	{
		return [](int, int) { return true; };
	}
	/** Only the rows from `first` to `last`. */
	inline MaskPattern rowsMask(int first, int last)
	{
		return [first, last](int, int y) { return y >= first && y <= last; };
	}
	/** Only the columns from `first` to `last`. */
	inline MaskPattern columnsMask(int first, int last)
	{
		return [first, last](int x, int) { return x >= first && x <= last; };
	}

	/** A sheet of one `width` × `height` frame with its hotspot, and the animation showing it; without `mask` the sheet has none. */
	struct TestSheet
	{
		TestSheet(int width, int height, int hotspotX, int hotspotY, const MaskPattern& mask)
		{
			graphics.FrameSize = {width, height};
			graphics.FrameConfiguration = {1, 1};
			graphics.FrameCount = 1;
			graphics.Hotspot = {hotspotX, hotspotY};
			if (mask) {
				graphics.Mask = std::make_unique<Vorn::BitArray>(std::uint64_t(width) * std::uint64_t(height));
				for (int y = 0; y < height; y++) {
					for (int x = 0; x < width; x++) {
						graphics.Mask->set(std::uint64_t(y) * std::uint64_t(width) + std::uint64_t(x), mask(x, y));
					}
				}
			}
			animation.Graphics = &graphics;
			animation.FrameCount = 1;
		}

		Zelk2::Resources::GenericGraphicResource graphics;
		Zelk2::Resources::AnimationEntry animation;
	};

	/**
		An actor of the tests. Its hitbox is its position widened by `HalfSize`, kept in step as it moves by
		its velocity in its update; it writes down every actor its collision handler meets and every
		event broadcast to it.
	*/
	class TestActor : public Zelk2::Actors::ActorBase
	{
	public:
		bool OnActivated(const Zelk2::Actors::ActorActivationDetails&) override
		{
			UpdateHitbox();
			return true;
		}

		bool OnHandleCollision(ActorBase* other) override
		{
			contacts.push_back(other);
			return handles;
		}

		bool CanBeDeactivated() override
		{
			return deactivatable;
		}

		void OnTriggeredEvent(Zelk2::EventType eventType, const std::uint8_t*) override
		{
			events.push_back(eventType);
		}

		void OnUpdate(float timeMult) override
		{
			updates++;
			if (_velocity.X != 0.0f || _velocity.Y != 0.0f) {
				MoveTo(_position + _velocity * timeMult);
			}
		}

		/** Shows the one frame of `sheet`. */
		void Show(TestSheet& sheet)
		{
			_animation = &sheet.animation;
			RefreshAnimation();
		}

		/** Moves to `position` with its hitbox; the level re-fits it at the end of the frame. */
		void MoveTo(const Vorn::Vector2f& position)
		{
			_position = position;
			UpdateHitbox();
			SetState(Zelk2::Actors::ActorState::Moved, !GetState(Zelk2::Actors::ActorState::NoTreeProxy));
		}

		void UpdateHitbox()
		{
			_hitbox = Vorn::AABBf(_position.X - halfSize.X, _position.Y - halfSize.Y, _position.X + halfSize.X, _position.Y + halfSize.Y);
		}

		Vorn::Vector2f halfSize = {8.0f, 8.0f};
		/** What the collision handler answers. */
		bool handles = false;
		bool deactivatable = true;
		std::int32_t updates = 0;
		std::vector<ActorBase*> contacts;
		std::vector<Zelk2::EventType> events;
	};

	/**
		A test actor of class `T` activated in `level` at `position` with `extraState` added to its bits
		and `clearState` taken away, not yet added to the level.
	*/
	template<class T = TestActor>
	std::shared_ptr<T> makeActor(Zelk2::ILevelHandler* level, Vorn::Vector2f position, Zelk2::Actors::ActorState extraState = {},
		Zelk2::Actors::ActorState clearState = {}, Vorn::Vector2f halfSize = {8.0f, 8.0f})
	{
		std::shared_ptr<T> actor = std::make_shared<T>();
		actor->halfSize = halfSize;
		Zelk2::Actors::ActorActivationDetails details;
		details.Level = level;
		details.Position = Vorn::Vector3i(std::int32_t(position.X), std::int32_t(position.Y), 500);
		details.ExtraState = extraState;
		actor->Initialize(details);
		actor->_position = position;
		actor->_framePosition = position;
		actor->UpdateHitbox();
		actor->SetState(clearState, false);
		actor->_frameBounds = actor->_hitbox;
		return actor;
	}
}
