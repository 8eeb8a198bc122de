#include "Zelk2/Actors/Multiplayer/RemoteActor.h"

namespace Zelk2::Actors::Multiplayer
{
	RemoteActor::RemoteActor() = default;

	RemoteActor::~RemoteActor() = default;

	RemoteActor* RemoteActor::FromActor(ActorBase* actor)
	{
		return (actor != nullptr ? static_cast<RemoteActor*>(actor->CastTo(TypeId)) : nullptr);
	}

	bool RemoteActor::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		return true;
	}

	void RemoteActor::OnAttached(ActorBase* owner)
	{
		static_cast<void>(owner);
		_attached = true;
	}

	void RemoteActor::OnDetached(ActorBase* owner)
	{
		static_cast<void>(owner);
		_attached = false;
	}

	void RemoteActor::OnUpdate(float timeMult)
	{
		ActorBase::OnUpdate(timeMult);
	}

	bool RemoteActor::OnDraw(Vorn::RenderQueue& queue)
	{
		static_cast<void>(queue);
		return false;
	}

	void RemoteActor::OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		static_cast<void>(lights);
	}

	void RemoteActor::SyncWithServer(std::uint8_t flags, std::uint32_t stateBits, Haxel::Containers::StringView metadataPath, AnimState animation,
		float rotation, float scaleX, float scaleY, std::int32_t rendererType, std::int32_t blendingMode)
	{
		static_cast<void>(flags);
		static_cast<void>(stateBits);
		static_cast<void>(metadataPath);
		static_cast<void>(animation);
		static_cast<void>(rotation);
		static_cast<void>(scaleX);
		static_cast<void>(scaleY);
		static_cast<void>(rendererType);
		static_cast<void>(blendingMode);
	}

	void RemoteActor::ApplyServerState(std::uint8_t flags)
	{
		static_cast<void>(flags);
	}

	void RemoteActor::SetFurColor(std::uint32_t color)
	{
		_furColor = color;
	}

	void RemoteActor::ApplyMetadata(Resources::Metadata* metadata)
	{
		_metadata = metadata;
	}

	void RemoteActor::RefreshAppearance() {}

	void RemoteActor::AddHistoryEntry(std::int64_t timeMs, const Vorn::Vector2f& pos)
	{
		_history[_historyIndex] = {timeMs, pos};
		_historyIndex = (_historyIndex + 1) % HistoryLength;
	}
}
