#include "Zelk2/Actors/ActorBase.h"

#include "Zelk2/ContentResolver.h"
#include "Zelk2/Events/EventMap.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Resources/Metadata.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Zelk2::Actors
{
	ActorBase::ActorBase()
		: _level(nullptr), _maxHitPoints(1), _hitPoints(1), _activationFrame(0.0f), _eventType(EventType::Empty), _eventParams{},
		  _metadata(nullptr), _renderer(this), _animation(nullptr), _transition(nullptr), _treeProxy(-1), _state(ActorState::None)
	{
	}

	ActorBase::~ActorBase() = default;

	bool ActorBase::OnHandleCollision(ActorBase* other)
	{
		static_cast<void>(other);
		return false;
	}

	bool ActorBase::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		return false;
	}

	bool ActorBase::CanBeDeactivated()
	{
		return true;
	}

	bool ActorBase::IsCreatedByEvent()
	{
		return _eventType != EventType::Empty;
	}

	void ActorBase::OnSerialize(Haxel::IO::Stream& dest)
	{
		static_cast<void>(dest);
	}

	void ActorBase::OnDeserialize(Haxel::IO::Stream& src)
	{
		static_cast<void>(src);
	}

	void ActorBase::OnTriggeredEvent(EventType eventType, const std::uint8_t* eventParams)
	{
		static_cast<void>(eventType);
		static_cast<void>(eventParams);
	}

	void ActorBase::OnUpdate(float timeMult)
	{
		static_cast<void>(timeMult);
	}

	void ActorBase::UpdateRenderPosition()
	{
		_renderer.SetPosition(std::round(_position.X), std::round(_position.Y));
	}

	void ActorBase::OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		static_cast<void>(lights);
	}

	bool ActorBase::Initialize(const ActorActivationDetails& details)
	{
		_state |= details.ExtraState | DefaultState;
		_level = details.Level;
		_position = Vorn::Vector2f(float(details.Position.X), float(details.Position.Y));
		_framePosition = _position;

		// Division rounds towards zero: an actor at (-1, -1) came from cell (0, 0).
		_eventTile = Vorn::Vector2i(details.Position.X / 32, details.Position.Y / 32);
		if (HasAny(details.ExtraState, ActorState::FromEventTile | ActorState::FromGenerator) && _level != nullptr) {
			Events::EventMap* eventMap = _level->GetEventMap();
			if (eventMap != nullptr && eventMap->GetOffGridCount() > 0) {
				_eventTile = eventMap->GetOriginTile(Vorn::Vector2i(details.Position.X, details.Position.Y), details.EventType);
			}
		}

		_activationFrame = (_level != nullptr ? _level->GetElapsedFrames() : 0.0f);
		_activationPos = details.Position;
		_eventType = details.EventType;
		if (_eventType != EventType::Empty && details.EventParams != nullptr) {
			std::memcpy(_eventParams, details.EventParams, EventParameterSize);
		}

		_renderer.SetLayer(std::uint16_t(details.Position.Z));
		const bool result = OnActivated(details);
		_framePosition = _position;
		UpdateRenderPosition();
		_state |= ActorState::Activated;
		return result;
	}

	void ActorBase::RefreshAnimation()
	{
		const Resources::AnimationEntry* shown = (_transition != nullptr ? _transition : _animation);
		if (shown == nullptr) {
			return;
		}
		_renderer._graphics = shown->Graphics;
		_renderer._firstFrame = shown->FrameOffset;
		_renderer._frameCount = shown->FrameCount;
		_renderer._currentFrame = shown->FrameOffset;
		_renderer._hotspot = (shown->Graphics != nullptr ? Vorn::Vector2f(float(shown->Graphics->Hotspot.X), float(shown->Graphics->Hotspot.Y))
														 : Vorn::Vector2f());
		if (!GetState(ActorState::NoTreeProxy)) {
			SetState(ActorState::Moved, true);
		}
	}

	bool ActorBase::GetShownFrame(ShownFrame& frame) const noexcept
	{
		const Resources::GenericGraphicResource* graphics = _renderer._graphics;
		if (graphics == nullptr) {
			return false;
		}
		// The frame shown stays inside the animation's range.
		std::int32_t index = _renderer._currentFrame;
		if (_renderer._frameCount > 0) {
			index = std::clamp(index, _renderer._firstFrame, _renderer._firstFrame + _renderer._frameCount - 1);
		}
		frame.Graphics = graphics;
		frame.Source = graphics->GetFrameRect(index);
		frame.Trim = Vorn::Vector2i();
		if (!graphics->Frames.empty()) {
			const Resources::FrameEntry& entry = (index >= 0 && std::size_t(index) < graphics->Frames.size() ? graphics->Frames[std::size_t(index)]
																									: graphics->Frames[0]);
			frame.Trim = Vorn::Vector2i(entry.OffsetX, entry.OffsetY);
		}
		frame.FullSize = Vorn::Vector2i(graphics->FrameSize.X, graphics->FrameSize.Y);
		frame.Hotspot = Vorn::Vector2i(graphics->Hotspot.X, graphics->Hotspot.Y);
		return true;
	}

	ActorBase::ActorRenderer::ActorRenderer(ActorBase* owner)
		: _owner(owner), _graphics(nullptr), _firstFrame(0), _frameCount(0), _currentFrame(0)
	{
	}

	void ActorBase::ActorRenderer::OnUpdate(float timeMult)
	{
		_owner->_framePosition = _owner->_position;
		_owner->OnUpdate(timeMult);
		_owner->UpdateRenderPosition();
		SpriteNode::OnUpdate(timeMult);
	}

	bool ActorBase::ActorRenderer::OnDraw(Vorn::RenderQueue& queue)
	{
		static_cast<void>(queue);
		return false;
	}

	bool ActorBase::ActorRenderer::OnTextureChanged(Vorn::Texture* texture)
	{
		static_cast<void>(texture);
		return false;
	}

	void ActorBase::RequestMetadata(Haxel::Containers::StringView path)
	{
		_metadata = PreloadMetadata(path);
	}

	Resources::Metadata* ActorBase::PreloadMetadata(Haxel::Containers::StringView path)
	{
		return ContentResolver::Get().RequestMetadata(path, false);
	}

	void ActorBase::PreloadMetadataPaths(Haxel::Containers::ArrayView<const Haxel::Containers::StringView> paths)
	{
		for (Haxel::Containers::StringView path : paths) {
			PreloadMetadata(path);
		}
	}

	Haxel::Containers::StringView ActorBase::FindKindMetadata(Haxel::Containers::ArrayView<const KindMetadata> table, std::uint8_t kind,
		Haxel::Containers::StringView fallback)
	{
		for (const KindMetadata& entry : table) {
			if (entry.Kind == kind) {
				return entry.Path;
			}
		}
		return fallback;
	}

	void ActorBase::PreloadKindMetadata(const ActorActivationDetails& details, std::int32_t byte, Haxel::Containers::ArrayView<const KindMetadata> table,
		Haxel::Containers::StringView fallback)
	{
		if (details.EventParams == nullptr) {
			return;
		}
		const Haxel::Containers::StringView path = FindKindMetadata(table, details.EventParams[byte], fallback);
		if (!path.empty()) {
			PreloadMetadata(path);
		}
	}
}
