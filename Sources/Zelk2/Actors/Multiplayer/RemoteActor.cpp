#include "Zelk2/Actors/Multiplayer/RemoteActor.h"

#include "Shared/IO/FileSystem.h"
#include "Vorn/Base/Random.h"
#include "Vorn/Graphics/RHI/DrawFlags.h"
#include "Zelk2/Actors/Player/PlayerAnimationStates.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Multiplayer/LevelPacketHandling.h"
#include "Zelk2/Multiplayer/MpLevelHandler.h"
#include "Zelk2/Tiles/TileCollisionParams.h"


namespace Zelk2::Actors::Multiplayer
{
	namespace
	{
		/** The flag byte of the creation and state-update records. */
		namespace ServerFlags
		{
			constexpr std::uint8_t Visible = 0x04;
			constexpr std::uint8_t AnimationPaused = 0x08;
			constexpr std::uint8_t FacingLeft = 0x10;
			constexpr std::uint8_t FlippedY = 0x20;
			constexpr std::uint8_t RestartHistory = 0x40;
		}

		/** The bits a mirror never has: it does not fall, collide with tiles or freeze on its own. */
		constexpr ActorState SimulatedState = ActorState::Gravity | ActorState::TileCollisions | ActorState::Freezable;

		constexpr float SparkleCooldownLeast = 2.0f;
		constexpr float SparkleCooldownMost = 8.0f;
		/** Frames until a rev-up is full and the animation runs at its fastest. */
		constexpr float RevUpFullFrames = 77.0f;
		constexpr float RevUpMostFactor = 7.0f;
		/** Frames between two throws of dust at the normal speed. */
		constexpr float RevUpDustFrames = 6.8f;

		/** The colour factors of a blending mode; the material derives the alpha factors from them. */
		struct BlendingFactors
		{
			std::uint32_t Source;
			std::uint32_t Destination;
		};
		namespace Blend = Vorn::RHI::BlendFactor;
		constexpr BlendingFactors BlendingModes[] = {
			{Blend::One, Blend::Zero},
			{Blend::SrcAlpha, Blend::OneMinusSrcAlpha},
			{Blend::One, Blend::OneMinusSrcAlpha},
			{Blend::SrcAlpha, Blend::One},
			{Blend::DstColor, Blend::Zero},
		};
		constexpr std::int32_t BlendingModeCount = std::int32_t(std::size(BlendingModes));

		std::int64_t nowMs()
		{
			return std::int64_t(Zelk2::Multiplayer::PacketHandling::NowMs());
		}
	}

	RemoteActor::RemoteActor() = default;

	RemoteActor::~RemoteActor()
	{
		if (_paletteOffset >= 0) {
			ContentResolver::Get().ReleasePlayerPalette(_paletteOffset);
		}
	}

	RemoteActor* RemoteActor::FromActor(ActorBase* actor)
	{
		return (actor != nullptr ? static_cast<RemoteActor*>(actor->CastTo(TypeId)) : nullptr);
	}

	bool RemoteActor::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		SetState(SimulatedState, false);
		SetState(ActorState::KeepOnCheckpointReturn, true);
		// An actor stays in the level it was made for: the lock is looked up once, not every frame.
		auto* mpLevel = (_level != nullptr ? _level->As<Zelk2::Multiplayer::MpLevelHandler>() : nullptr);
		_remoteActorsLock = (mpLevel != nullptr ? &mpLevel->GetRemoteActorsLock() : nullptr);
		const std::int64_t now = nowMs();
		for (HistoryEntry& entry : _history) {
			entry = {now, _position};
		}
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
		if (!_attached) {
			Vorn::Vector2f pos;
			bool moved;
			// The level writes the history under this lock as it applies the server's updates; the
			// render time is taken inside it, so that it is never older than an entry written meanwhile.
			if (_remoteActorsLock != nullptr) {
				Vorn::SpinLock::Guard guard(*_remoteActorsLock);
				moved = InterpolateHistory(nowMs() - InterpolationDelayMs, pos);
			} else {
				moved = InterpolateHistory(nowMs() - InterpolationDelayMs, pos);
			}
			if (moved) {
				static_cast<void>(SetPosition(pos));
			}
		}

		if (_child != nullptr) {
			Tiles::TileCollisionParams params;
			static_cast<void>(_child->TryMoveTo(_position, 0x02, params));
			_child->UpdateRenderPosition();
		}

		for (Collectibles::GlowPoint& point : _glowPoints) {
			point.Angle += point.AngularSpeed * timeMult;
		}

		if (_shieldTime > 0.0f) {
			_shieldTime -= timeMult;
			if (_shieldTime <= 0.0f) {
				_shieldType = ShieldType::None;
				_shieldTime = 0.0f;
			}
		}

		UpdateSugarRush(timeMult);
		UpdateRevUp(timeMult);

		ActorBase::OnUpdate(timeMult);
	}

	void RemoteActor::UpdateSugarRush(float timeMult)
	{
		if (!(_sugarRushLeft > 0.0f)) {
			return;
		}
		_sugarRushLeft -= timeMult;
		if (!(_sugarRushLeft > 0.0f)) {
			return;
		}
		_sparkleCooldown -= timeMult;
		if (_sparkleCooldown <= 0.0f) {
			_sparkleCooldown = Vorn::Random().FastFloatRange(SparkleCooldownLeast, SparkleCooldownMost);
			if (_metadata != nullptr) {
				Player::CreateSparkleDebris(_level, _metadata, _position, _renderer.GetLayer());
			}
		}
	}

	void RemoteActor::UpdateRevUp(float timeMult)
	{
		const std::uint32_t shown = (_transition != nullptr ? _transition->State
									 : _animation != nullptr ? _animation->State
															 : std::uint32_t(_serverAnimation));
		if ((shown & PlayerAnimationStates::StateRevUp) == 0) {
			if (_revUpTime > 0.0f) {
				_revUpTime = 0.0f;
				_revUpParticleCooldown = 0.0f;
			}
			return;
		}
		if (_metadata == nullptr) {
			return;
		}
		float factor = 1.0f;
		if (_metadata->FindAnimation(PlayerAnimationStates::RevUpDustAnimation) != nullptr) {
			_revUpTime += timeMult;
			float ratio = _revUpTime / RevUpFullFrames;
			if (ratio > 1.0f) {
				ratio = 1.0f;
				factor = RevUpMostFactor;
			} else {
				factor = 1.0f + (RevUpMostFactor - 1.0f) * ratio;
			}
			_revUpParticleCooldown -= timeMult;
			if (_revUpParticleCooldown <= 0.0f) {
				_revUpParticleCooldown = RevUpDustFrames / factor;
				Player::CreateRevUpParticles(_level, _metadata, _position, _renderer.GetLayer(), IsFacingLeft(), ratio);
			}
		}
		if (_transition == nullptr && _animation != nullptr) {
			_renderer._duration = _animation->FrameDuration / factor;
		}
	}

	bool RemoteActor::OnDraw(Vorn::RenderQueue& queue)
	{
		if (_shieldType != ShieldType::None && _metadata != nullptr) {
			Player::DrawShieldEffect(queue, _shieldType, _metadata, _position, _renderer.GetLayer(), _shieldOverlay, _shieldTime,
				_level != nullptr ? _level->GetElapsedFrames() : 0.0f);
		}
		// The sprite itself is drawn as any actor's.
		return false;
	}

	void RemoteActor::OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		for (const LightEmitter& light : _lights) {
			LightEmitter& placed = lights.emplace_back(light);
			placed.Pos.X += _position.X;
			placed.Pos.Y += _position.Y;
		}
		if (!_glowPoints.empty()) {
			Collectibles::EmitGlowLights(Haxel::Containers::ArrayView<const Collectibles::GlowPoint>(_glowPoints.data(), _glowPoints.size()), lights,
				_position);
		}
	}

	void RemoteActor::SyncWithServer(std::uint8_t flags, std::uint32_t stateBits, Haxel::Containers::StringView metadataPath, AnimState animation,
		float rotation, float scaleX, float scaleY, std::int32_t rendererType, std::int32_t blendingMode)
	{
		// The server's scale is not shown: the sprites keep their own size.
		static_cast<void>(scaleX);
		static_cast<void>(scaleY);

		_metadata = ContentResolver::Get().RequestMetadata(metadataPath, _furColor != 0);
		static_cast<void>(SetAnimation(animation));
		_serverAnimation = animation;

		const ActorState serverMask = ActorState(ServerStateMask);
		_state = (ActorState(stateBits) & serverMask) | (_state & ~serverMask);
		if (GetState(ActorState::Illuminated) && _glowPoints.empty()) {
			Collectibles::GenerateGlowPoints(_glowPoints);
		}

		_blendingMode = blendingMode;
		// A type the renderer does not know would select no effect program: the current one stays.
		if (rendererType >= std::int32_t(RendererType::Default) && rendererType <= std::int32_t(RendererType::FrozenMask)) {
			_renderer.SetRendererType(RendererType(rendererType));
		}

		// The renderer folds the angle into one turn either way.
		_renderer.SetRotation(rotation);

		RefreshAppearance();
		ApplyServerState(flags);
	}


	void RemoteActor::ApplyServerState(std::uint8_t flags)
	{
		_renderer.SetVisitEnabled((flags & ServerFlags::Visible) != 0);
		_renderer._paused = ((flags & ServerFlags::AnimationPaused) != 0);
		SetFacingLeft((flags & ServerFlags::FacingLeft) != 0);
		// The renderer keeps the hotspot where it was when it turns the sprite upside down.
		_renderer.SetFlippedY((flags & ServerFlags::FlippedY) != 0);
		if ((flags & ServerFlags::RestartHistory) != 0) {
			RestartHistory(nowMs());
		}
	}

	void RemoteActor::SetFurColor(std::uint32_t color)
	{
		if (color == _furColor) {
			return;
		}
		_furColor = color;
		if (_metadata == nullptr) {
			// The first SyncWithServer() requests the metadata as the colour says.
			return;
		}
		// The path belongs to the metadata being replaced: a copy of it outlives the request.
		const Haxel::Containers::String path = _metadata->Path;
		ReplaceMetadata(ContentResolver::Get().RequestMetadata(path, color != 0));
	}

	void RemoteActor::ApplyMetadata(Resources::Metadata* metadata)
	{
		ReplaceMetadata(metadata);
	}

	void RemoteActor::ReplaceMetadata(Resources::Metadata* metadata)
	{
		const AnimState shown = (_animation != nullptr ? AnimState(_animation->State) : _serverAnimation);
		_metadata = metadata;
		// The current animation belongs to the old metadata: the same state is looked up in the new one.
		_animation = nullptr;
		static_cast<void>(SetAnimation(shown));
		RefreshAppearance();
	}

	PlayerType RemoteActor::PlayerTypeOfMetadata(Haxel::Containers::StringView path) noexcept
	{
		const Haxel::Containers::StringView name = Haxel::IO::FileSystem::GetFileName(path);
		if (name == "PlayerIvra") {
			return PlayerType::Ivra;
		}
		if (name == "PlayerBrix") {
			return PlayerType::Brix;
		}
		if (name == "PlayerZivo") {
			return PlayerType::Zivo;
		}
		return PlayerType::Zelk;
	}

	void RemoteActor::RefreshAppearance()
	{
		ContentResolver& resolver = ContentResolver::Get();
		if (resolver.IsHeadless()) {
			return;
		}

		const PlayerType type = (_metadata != nullptr ? PlayerTypeOfMetadata(_metadata->Path) : PlayerType::Zelk);
		// The new slot is taken before the old one is given back, so that an unchanged colour keeps its row.
		const std::int32_t offset = (_furColor != 0 ? resolver.AcquirePlayerPalette(_furColor, type) : -1);
		if (_paletteOffset >= 0) {
			resolver.ReleasePlayerPalette(_paletteOffset);
		}
		_paletteOffset = offset;
		// The renderer applies its effect again with the new palette itself.
		_renderer.SetPaletteOverride(_paletteOffset);

		ApplyBlendingMode();
	}

	void RemoteActor::ApplyBlendingMode()
	{
		if (_blendingMode < 0 || _blendingMode >= BlendingModeCount) {
			return;
		}
		const BlendingFactors& factors = BlendingModes[_blendingMode];
		Vorn::Material& material = _renderer.GetRenderCommand().GetMaterial();
		if (material.GetSrcBlendingFactor() != factors.Source || material.GetDestBlendingFactor() != factors.Destination) {
			material.SetBlendingFactors(factors.Source, factors.Destination);
		}
	}

	void RemoteActor::AddHistoryEntry(std::int64_t timeMs, const Vorn::Vector2f& pos)
	{
		_history[_historyIndex] = {timeMs, pos};
		_historyIndex = (_historyIndex + 1) & HistoryMask;
	}

	void RemoteActor::RestartHistory(std::int64_t timeMs)
	{
		const Vorn::Vector2f newest = _history[(_historyIndex - 1) & HistoryMask].Pos;
		for (HistoryEntry& entry : _history) {
			entry = {timeMs, newest};
		}
	}

	bool RemoteActor::InterpolateHistory(std::int64_t renderTimeMs, Vorn::Vector2f& pos) const noexcept
	{
		std::int32_t i = (_historyIndex - 1) & HistoryMask;
		if (renderTimeMs > _history[i].Time) {
			return false;
		}
		// Back from the newest entry to the first one at or before the render time, or to the oldest,
		// which the seventh step always reaches: a walk of a known length, which the compiler lays out
		// step by step where an open loop is mispredicted wherever it ends.
		std::int32_t j = i;
		for (std::int32_t step = 1; step < HistoryLength; step++) {
			j = (i - 1) & HistoryMask;
			if (j == _historyIndex || renderTimeMs >= _history[j].Time) {
				break;
			}
			i = j;
		}
		const HistoryEntry& later = _history[i];
		const HistoryEntry& earlier = _history[j];
		const std::int64_t dt = later.Time - earlier.Time;
		if (dt <= 0) {
			pos = later.Pos;
		} else {
			const float t = float(renderTimeMs - earlier.Time) / float(dt);
			pos = Vorn::Vector2f(earlier.Pos.X + (later.Pos.X - earlier.Pos.X) * t, earlier.Pos.Y + (later.Pos.Y - earlier.Pos.Y) * t);
		}
		return true;
	}
}
