/*
 * Renders one player's view into off-screen targets and moves its camera. Initialize() comes
 * first: it sets the target size on which all camera arithmetic rests and builds the scene,
 * lighting, blur and layer targets, each after the one it reads. PlaceCameraOnTarget() jumps to
 * the player and resets the follow state, which UpdateCamera() then eases step by step.
 * RegisterViewports() puts the existing targets into the drawing chain, and DecideSceneUnchanged()
 * idles the blurs for a frame in which combining would only give the scene back.
 */
#include "Zelk2/Rendering/PlayerViewport.h"

#include "Shared/Base/Log.h"
#include "Vorn/Base/Random.h"
#include "Vorn/Graphics/Camera.h"
#include "Vorn/Graphics/RenderFrame.h"
#include "Vorn/Graphics/Shader.h"
#include "Vorn/Graphics/Texture.h"
#include "Vorn/Graphics/Viewport.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/LevelHandler/LevelHandler.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/Rendering/CombineRenderPass.h"
#include "Zelk2/Rendering/GameShaderCatalogue.h"
#include "Zelk2/Rendering/LightingRenderPass.h"
#include "Zelk2/Rendering/RenderPass.h"
#include "Zelk2/Rendering/ScreenRendering.h"
#include "Zelk2/Rendering/ShaderCompilation.h"
#include "Zelk2/Rendering/SpriteBatchRenderPass.h"
#include "Zelk2/Tiles/TileMap.h"
#include "Zelk2/UI/HUD.h"

#include <algorithm>
#include <cmath>

namespace Zelk2::Rendering
{
	namespace
	{
		/** Render modes of the special layers. */
		constexpr std::uint32_t XRayRenderMode = 3;
		constexpr std::uint32_t BlurBehindRenderMode = 4;
		/** A tile's info value above this marks it as part of a vertical run (bit 7) or more. */
		constexpr std::uint8_t MarkedTileInfo = 63;
		/** Views at most this wide look ahead of their target even while it stands. */
		constexpr std::int32_t NarrowViewWidth = 360;
		/** Frames the target must face the other way before the view turns. */
		constexpr float FacingTurnFrames = 30.0f;
		/** The vertical follow lags at most this many pixels behind its target. */
		constexpr float MaxVerticalLag = 24.0f;
		/** The wheel's opening animation from which the view centres on its player. */
		constexpr float WheelOpenAnimation = 10.0f;

		/** Nearest whole number, halves away from zero. */
		float nearest(float value) noexcept
		{
			return std::round(value);
		}

		// Zero counts as positive, so the result is never 0.
		float signOf(float value) noexcept
		{
			return (value < 0.0f ? -1.0f : 1.0f);
		}

		// A shader object can exist without a linked program, so a filled catalogue slot alone
		// does not prove that it can draw.
		bool isUsable(const Vorn::Shader* shader) noexcept
		{
			return shader != nullptr && shader->GetShaderProgram() != nullptr && shader->GetShaderProgram()->IsLinked();
		}

		/** One of the six special-layer programs: its catalogue entry, its variant, its vertex stride and layout. */
		struct LayerEffectProgramRow
		{
			LayerEffectProgram Program;
			const char* Name;
			ShaderCompiler::PlayerViewportProgram Entry;
			// Selects the build with UsePaletteDefine; both variants of an effect use the same
			// Entry and layout.
			bool Palette;
			// Bytes per vertex, which must agree with the layout: with a stride of 48, aColor at
			// offset 32 has the last 16 bytes.
			std::uint32_t Stride;
			// An initializer_list only points at its entries. Those written out in the table live
			// as long as the table, so such a row must not be built as a temporary and copied out.
			std::initializer_list<VertexAttribute> Layout;
		};

		const LayerEffectProgramRow LayerEffectPrograms[] = {
			{LayerEffectProgram::TileMapMeshXRay, "TileMapMeshXRay", ShaderCompiler::PlayerViewportProgram::TileMapMeshXRay, false, 48,
				{{"aPosition", 0}, {"aTexCoords", 8}, {"aTexCoords1", 16}, {"aWeights", 24}, {"aColor", 32}}},
			{LayerEffectProgram::TileMapMeshXRayPalette, "TileMapMeshXRayPalette", ShaderCompiler::PlayerViewportProgram::TileMapMeshXRay, true, 48,
				{{"aPosition", 0}, {"aTexCoords", 8}, {"aTexCoords1", 16}, {"aWeights", 24}, {"aColor", 32}}},
			{LayerEffectProgram::TileMapMeshBlur, "TileMapMeshBlur", ShaderCompiler::PlayerViewportProgram::TileMapMeshBlur, false, 36,
				{{"aPosition", 0}, {"aTexCoords", 8}, {"aColor", 16}, {"aAxisY", 32}}},
			{LayerEffectProgram::TileMapMeshBlurPalette, "TileMapMeshBlurPalette", ShaderCompiler::PlayerViewportProgram::TileMapMeshBlur, true, 36,
				{{"aPosition", 0}, {"aTexCoords", 8}, {"aColor", 16}, {"aAxisY", 32}}},
			{LayerEffectProgram::Silhouette, "Silhouette", ShaderCompiler::PlayerViewportProgram::Silhouette, false, 32, MeshVertexLayout},
			{LayerEffectProgram::SilhouettePalette, "SilhouettePalette", ShaderCompiler::PlayerViewportProgram::Silhouette, true, 32, MeshVertexLayout},
		};

		/** Compiles the special-layer programs not compiled yet; true when all six are usable. */
		bool acquireLayerEffectPrograms()
		{
			ContentResolver& resolver = ContentResolver::Get();
			if (resolver.IsHeadless()) {
				return false;
			}
			bool allUsable = true;
			for (const LayerEffectProgramRow& row : LayerEffectPrograms) {
				const PrecompiledShader slot = LayerEffectSlot(row.Program);
				// Each program is compiled once. One that fails to link is stored as well, so
				// later calls do not compile it again but still report it as unusable.
				if (resolver.GetPrecompiledShader(slot) == nullptr) {
					std::unique_ptr<Vorn::Shader> shader = resolver.CompileShader(row.Name, ShaderCompiler::GetPlayerViewportProgram(row.Entry),
						row.Palette ? ShaderCompiler::UsePaletteDefine : nullptr, Vorn::Shader::Introspection::Enabled);
					BindVertexLayout(*shader, row.Stride, row.Layout);
					resolver.SetPrecompiledShader(slot, std::move(shader));
				}
				allUsable = allUsable && isUsable(resolver.GetPrecompiledShader(slot));
			}
			return allUsable;
		}

		/** Gives `texture` storage, dropping `viewport` first when the storage changes under it; false when it cannot be had. */
		bool makeTarget(std::unique_ptr<Vorn::Texture>& texture, std::unique_ptr<Vorn::Viewport>& viewport, const char* name, Vorn::PixelFormat format,
			std::int32_t width, std::int32_t height)
		{
			if (texture == nullptr) {
				texture = std::make_unique<Vorn::Texture>();
			}
			// The viewport was built for the texture's old storage and must be gone before
			// Initialize() replaces it. With the same size and format it is kept together with its
			// settings.
			if (texture->GetWidth() != width || texture->GetHeight() != height || texture->GetFormat() != format) {
				viewport.reset();
			}
			if (!texture->Initialize(name, format, width, height)) {
				return false;
			}
			texture->SetMinFiltering(Vorn::SamplerFilter::Nearest);
			texture->SetMagFiltering(Vorn::SamplerFilter::Nearest);
			texture->SetWrap(Vorn::SamplerWrapping::ClampToEdge);
			if (viewport == nullptr) {
				viewport = std::make_unique<Vorn::Viewport>(texture.get());
			}
			return true;
		}
	}

	PlayerViewport::PlayerViewport(LevelHandler* owner, Actors::Player* target)
		: _smoothedY(0.0f), _facing(1.0f), _facingTime(0.0f), _wheelBlend(0.0f), _shakeTime(0.0f), _ambientLevel(0.0f), _owner(owner),
		  _target(target), _laidOut(false), _sceneUnchanged(false), _sceneUnchangedFrame(0)
	{
	}

	PlayerViewport::~PlayerViewport()
	{
		// The viewports go before the passes and targets they draw with.
		if (_mainViewport != nullptr) {
			// The split passes are viewports held by _sceneCopyPass and _layerBlurPasses; the main
			// viewport has to let go of them before they are destroyed.
			_mainViewport->RemoveSplitPasses();
		}
		_spriteViewport.reset();
		_lightingViewport.reset();
		_mainViewport.reset();
	}

	Vorn::Texture* PlayerViewport::GetHalfBlur() const noexcept
	{
		// Pass 1 is the vertical half of the blur and runs after the horizontal pass 2, so its
		// target holds the finished picture.
		return _blurPasses[1].GetTarget();
	}

	Vorn::Texture* PlayerViewport::GetQuarterBlur() const noexcept
	{
		Vorn::Texture* quarter = _blurPasses[4].GetTarget();
		// Pass 4 has no target when the lighting resolution is 25 or less; the half-size blur
		// stands in for it.
		return (quarter != nullptr ? quarter : _blurPasses[1].GetTarget());
	}

	Vorn::Rectf PlayerViewport::GetCullingRect() const noexcept
	{
		// As long as the main viewport has no cull rectangle, or there is no viewport at all, the
		// area is worked out from the focus and the target size.
		if (_mainViewport != nullptr && _mainViewport->GetCullRect().W > 0.0f) {
			return _mainViewport->GetCullRect();
		}
		return Vorn::Rectf(_focus.X - float(_targetSize.X / 2), _focus.Y - float(_targetSize.Y / 2), float(_targetSize.X), float(_targetSize.Y));
	}

	// Called again at every new layout; targets that still fit are kept. The result is true for
	// the first layout only, the one after which the camera has no position yet.
	bool PlayerViewport::Initialize(Vorn::SceneNode* sceneRoot, Vorn::SceneNode* combineParent, Vorn::Vector2i position, Vorn::Vector2i size, bool doubleSize)
	{
		_rectangle = Vorn::Recti(position.X, position.Y, size.X, size.Y);
		// The rectangle keeps its screen size while the target may have twice as many pixels each
		// way. The minimum of 1 keeps an empty view from asking for a texture without size.
		const std::int32_t w = std::max(size.X * (doubleSize ? 2 : 1), 1);
		const std::int32_t h = std::max(size.Y * (doubleSize ? 2 : 1), 1);
		_targetSize = Vorn::Vector2i(w, h);
		if (!HasRenderingDevice()) {
			// The camera is placed on the first layout all the same.
			const bool first = !_laidOut;
			_laidOut = true;
			return first;
		}
		_laidOut = true;
		// A decision made for the old targets must not be used for the new ones.
		_sceneUnchanged = false;

		// Read before makeTarget() fills _mainTarget, otherwise it would always be false.
		const bool created = (_mainTarget == nullptr);
		if (_camera == nullptr) {
			_camera = std::make_unique<Vorn::Camera>();
			_camera->SetView(Vorn::Vector2f(0.0f, 0.0f), 0.0f, 1.0f);
		}
		_camera->SetOrthoProjection(0.0f, float(w), 0.0f, float(h));
		// makeTarget() is about to drop the viewport for a new size, so its split passes are
		// detached first.
		if (_mainViewport != nullptr && (_mainTarget->GetWidth() != w || _mainTarget->GetHeight() != h)) {
			_mainViewport->RemoveSplitPasses();
		}
		if (!makeTarget(_mainTarget, _mainViewport, "Scene", Vorn::PixelFormat::RGB8, w, h)) {
			LOGE("Cannot create the {}x{} picture of a player's view", w, h);
			return created;
		}
		_mainViewport->SetRootNode(sceneRoot);
		_mainViewport->SetCamera(_camera.get());

		const std::int32_t lighting = PreferencesCache::LightingResolution;
		if (_lightingPass == nullptr) {
			_lightingPass = std::make_unique<LightingRenderPass>(this);
		}
		// The resolution is a percentage of the scene: a 720 × 400 target at 50 gives a light map
		// of 360 × 200.
		if (makeTarget(_lightingTarget, _lightingViewport, "Lighting", Vorn::PixelFormat::RG8, std::max(w * lighting / 100, 1),
				std::max(h * lighting / 100, 1))) {
			_lightingViewport->SetRootNode(_lightingPass.get());
			// The scene's own camera, so that lights fall on the same places although the light
			// map may be smaller.
			_lightingViewport->SetCamera(_camera.get());
			_lightingViewport->SetClearColor(Vorn::Colorf(_ambientLevel, 0.0f, 0.0f, 1.0f));
		}

		if (PreferencesCache::BlurEffects) {
			Vorn::Texture* source = _mainTarget.get();
			// Pass 0 shrinks the scene without a blur direction. For a doubled 640 wide view the
			// widths go 1280, 640 and then 320 in passes 2 and 1.
			if (doubleSize || lighting == 100) {
				_blurPasses[0].Initialize(_mainTarget.get(), w / 2, h / 2, Vorn::Vector2f(0.0f, 0.0f));
				source = _blurPasses[0].GetTarget();
			} else {
				_blurPasses[0].Release();
			}
			// Pass 2 comes before pass 1: horizontal first, then vertical. Every pass takes its
			// source's target, so the sources have to be initialized first.
			_blurPasses[2].Initialize(source, size.X / 2, size.Y / 2, Vorn::Vector2f(1.0f, 0.0f));
			_blurPasses[1].Initialize(_blurPasses[2].GetTarget(), size.X / 2, size.Y / 2, Vorn::Vector2f(0.0f, 1.0f));
			if (lighting > 25) {
				_blurPasses[3].Initialize(_blurPasses[1].GetTarget(), size.X / 4, size.Y / 4, Vorn::Vector2f(1.0f, 0.0f));
				_blurPasses[4].Initialize(_blurPasses[3].GetTarget(), size.X / 4, size.Y / 4, Vorn::Vector2f(0.0f, 1.0f));
			} else {
				_blurPasses[3].Release();
				_blurPasses[4].Release();
			}
		} else {
			for (BlurRenderPass& pass : _blurPasses) {
				pass.Release();
			}
		}

		// Needs the main target and viewport made above, which it reads and stores pointers to.
		InitializeLayerEffects(doubleSize);

		if (_combinePass == nullptr) {
			_combinePass = std::make_unique<CombineRenderPass>(this);
		}
		if (combineParent != nullptr && _combinePass->GetParent() != combineParent) {
			_combinePass->SetParent(combineParent);
		}
		_combinePass->Initialize(position, size, _owner->GetPassShader(LevelHandler::PassShader::Combine),
			_owner->GetPassShader(LevelHandler::PassShader::CombineWithWater));
		return created;
	}

	void PlayerViewport::ReleaseSpritePass()
	{
		// The viewport refers to both the target and the pass, so it goes first.
		_spriteViewport.reset();
		_spriteTarget.reset();
		_spritePass.reset();
	}

	void PlayerViewport::InitializeLayerEffects(bool doubleSize)
	{
		static_cast<void>(doubleSize);
		bool hasXRay = false, hasBlurBehind = false, hasMarkedTiles = false;
		Tiles::TileMap* tileMap = (_owner != nullptr ? _owner->GetTileMap() : nullptr);
		if (tileMap != nullptr) {
			auto& layers = tileMap->GetLayers();
			for (std::size_t i = 0; i < layers.size(); i++) {
				// Tested before the skip below, so that x-ray layers are noticed among all layers.
				// The tile search afterwards is for blur-behind layers and ends at the first
				// marked tile.
				hasXRay = hasXRay || layers[i].RenderMode == XRayRenderMode;
				if (layers[i].RenderMode != BlurBehindRenderMode) {
					continue;
				}
				hasBlurBehind = true;
				for (std::uint64_t t = 0; t < layers[i].TileCount && !hasMarkedTiles; t++) {
					const std::uint16_t id = tileMap->ResolveAnimatedTile(tileMap->GetTile(std::int32_t(i), t)->TileId);
					if (id == 0) {
						continue;
					}
					std::int32_t tile = 0;
					const Tiles::TileSetPart* part = tileMap->ResolveTile(id, tile);
					const Tiles::TileSet* tileSet = (part != nullptr ? part->Data.get() : nullptr);
					// The index is checked before the flags are read. A value of 64 counts as
					// marked, 63 does not.
					hasMarkedTiles = (tileSet != nullptr && tileSet->TileFlags != nullptr && tile >= 0 && tile < tileSet->TileCount &&
						tileSet->TileFlags[std::size_t(tile)] > MarkedTileInfo);
				}
			}
		}

		// Clears pointers to targets that may be released below. Only effects that are really
		// available are filled in again; a null pointer means that the effect is off.
		_layerEffects = LayerEffectTargets();
		_layerEffects.MainViewport = _mainViewport.get();
		// X-ray layers are always wanted. Blur-behind layers alone are wanted only with marked
		// tiles or with blur effects switched on.
		const bool wanted = (hasXRay || hasBlurBehind) && !(hasBlurBehind && !hasMarkedTiles && !hasXRay && !PreferencesCache::BlurEffects);
		// The order of the tests matters: programs are compiled only when a layer wants them and
		// there is a target to draw to.
		if (!wanted || _mainTarget == nullptr || !acquireLayerEffectPrograms()) {
			if (wanted && _mainTarget != nullptr && !ContentResolver::Get().IsHeadless()) {
				LOGW("Shaders of the special tile layers are not available, the layers are drawn without their effects");
			}
			ReleaseSpritePass();
			_sceneCopyPass.Release();
			for (BlurRenderPass& pass : _layerBlurPasses) {
				pass.Release();
			}
			return;
		}

		const std::int32_t w = _targetSize.X;
		const std::int32_t h = _targetSize.Y;
		// The silhouettes are what x-ray layers uncover: they are made for those too, not only for marked blur-behind tiles.
		if (hasXRay || hasMarkedTiles) {
			if (_spritePass == nullptr) {
				_spritePass = std::make_unique<SpriteBatchRenderPass>(this);
			}
			if (makeTarget(_spriteTarget, _spriteViewport, "Silhouettes", Vorn::PixelFormat::RGBA8, w, h)) {
				_spriteViewport->SetRootNode(_spritePass.get());
				_spriteViewport->SetCamera(_camera.get());
				_spriteViewport->SetClearColor(Vorn::Colorf(0.0f, 0.0f, 0.0f, 0.0f));
				// Cleared at its first draw, so that x-ray layers read no silhouettes before the first ones are drawn.
				_spriteViewport->SetClearMode(Vorn::Viewport::ClearMode::ThisFrameOnly);
				_layerEffects.SpriteTexture = _spriteTarget.get();
			} else {
				ReleaseSpritePass();
			}
		} else {
			ReleaseSpritePass();
		}
		// Marked tiles get a full-size copy of the scene; without them, or when the copy cannot be
		// made, SceneCopy stays null.
		if (hasMarkedTiles && _sceneCopyPass.InitializeTarget(_mainTarget.get(), w, h)) {
			UsePassProgram(_sceneCopyPass.GetRenderCommand(), nullptr);
			_layerEffects.SceneCopy = _sceneCopyPass.GetTarget();
		} else {
			_sceneCopyPass.Release();
		}
		if (PreferencesCache::BlurEffects && hasBlurBehind) {
			// Shrinks to half, then blurs across and down at a quarter: 640 × 360 becomes 320 ×
			// 180 and then 160 × 90.
			_layerBlurPasses[0].Initialize(_mainTarget.get(), w / 2, h / 2, Vorn::Vector2f(0.0f, 0.0f));
			_layerBlurPasses[1].Initialize(_layerBlurPasses[0].GetTarget(), w / 4, h / 4, Vorn::Vector2f(1.0f, 0.0f));
			_layerBlurPasses[2].Initialize(_layerBlurPasses[1].GetTarget(), w / 4, h / 4, Vorn::Vector2f(0.0f, 1.0f));
			_layerEffects.BlurredScene = _layerBlurPasses[2].GetTarget();
		} else {
			for (BlurRenderPass& pass : _layerBlurPasses) {
				pass.Release();
			}
		}
	}

	// Jumps without easing and resets the values UpdateCamera() carries from step to step, so that
	// no movement from an earlier position is left over.
	void PlayerViewport::PlaceCameraOnTarget()
	{
		const std::int32_t halfW = _targetSize.X / 2;
		const std::int32_t halfH = _targetSize.Y / 2;
		_bounds = _owner->GetViewBoundsAnimated();
		if (_target == nullptr) {
			_lookAhead = Vorn::Vector2f();
			return;
		}
		const Vorn::Vector2f p = _target->_position;
		// Clamping needs bounds wider than the view, which the test ensures; narrower bounds are
		// centred instead. With a half width of 160 and bounds starting at 0, a player at 50 puts
		// the centre at 160.
		const float cx = (_bounds.W > float(2 * halfW) ? nearest(std::clamp(p.X, _bounds.X + float(halfW), _bounds.X + _bounds.W - float(halfW)))
													   : nearest(_bounds.X + _bounds.W * 0.5f));
		const float cy = (_bounds.H > float(2 * halfH) ? nearest(std::clamp(p.Y, _bounds.Y + float(halfH), _bounds.Y + _bounds.H - float(halfH)))
													   : nearest(_bounds.Y + _bounds.H * 0.5f));
		_focus = _lastTargetPos = Vorn::Vector2f(cx, cy);
		_smoothedY = p.Y;
		if (_camera != nullptr) {
			_camera->SetView(Vorn::Vector2f(cx - float(halfW), cy - float(halfH)), 0.0f, 1.0f);
		}
		_facing = (_target->GetState(Actors::ActorState::FacingLeft) ? -1.0f : 1.0f);
		_facingTime = 0.0f;
		_lookAhead.Y = 0.0f;
		// A view 320 wide starts with 160 * 0.25 = 40 pixels toward the side the player faces;
		// wider views start with none.
		_lookAhead.X = (PreferencesCache::EnableReforgedCamera && _targetSize.X <= NarrowViewWidth ? float(halfW) * _facing * 0.25f : 0.0f);
	}

	// Moves the view by `timeMult` frames. With 0, as passed while a menu pauses the game, the
	// easing terms vanish and the view is set again from the present position.
	void PlayerViewport::UpdateCamera(float timeMult)
	{
		const std::int32_t halfW = _targetSize.X / 2;
		const std::int32_t halfH = _targetSize.Y / 2;

		// The ambient light eases toward its goal.
		if (_ambientLevel != _ambientGoal.X) {
			// The full way from 0 to 1 takes about 83 frames. A remainder smaller than one step is
			// taken whole, so the level does not swing around its goal.
			const float step = 0.012f * timeMult;
			const float difference = _ambientGoal.X - _ambientLevel;
			_ambientLevel = (std::fabs(difference) < step ? _ambientGoal.X : _ambientLevel + signOf(difference) * step);
		}

		// A new left edge of the camera range is reached gradually; the right edge stays.
		const Vorn::Rectf& levelBounds = _owner->GetViewBoundsAnimated();
		if (_bounds.X != levelBounds.X || _bounds.Y != levelBounds.Y || _bounds.W != levelBounds.W || _bounds.H != levelBounds.H) {
			// Within 2 pixels of the new left edge all four values are taken over at once; until
			// then top and height keep their old values.
			if (std::fabs(levelBounds.X - _bounds.X) < 2.0f) {
				_bounds = levelBounds;
			} else {
				// Width shrinks by what the left edge gains: moving from 0 toward 100 gives d = 2,
				// so a width of 1000 becomes 998 and the right edge stays at 1000.
				const float d = (levelBounds.X - _bounds.X) * 0.02f * timeMult;
				_bounds.X += d;
				_bounds.W -= d;
			}
		}

		if (_target == nullptr) {
			return;
		}
		const Vorn::Vector2f p = _target->_position;
		Vorn::Vector2f v = _target->_velocity;
		// A player pushing against a wall may keep a speed without moving; counting it as 0 stops
		// the view from looking ahead there.
		if (std::fabs(p.X - _lastTargetPos.X) < 0.01f) {
			v.X = 0.0f;
		}
		if (std::fabs(p.Y - _lastTargetPos.Y) < 0.01f) {
			v.Y = 0.0f;
		}
		_lastTargetPos = p;

		const bool reforged = PreferencesCache::EnableReforgedCamera;
		float wheel = 0.0f;
		if (reforged) {
			const std::int32_t targetWidth = _targetSize.X;
			float goalX;
			if (std::fabs(v.X) > 1.0f) {
				// Speeds up to 1 do not count. Above that each unit adds 22 pixels, so a speed of
				// 4 gives 66 before the limits below.
				const float ahead = (std::fabs(v.X) - 1.0f) * 22.0f;
				if (targetWidth > NarrowViewWidth) {
					goalX = std::min(0.4f * float(halfW), ahead) * signOf(v.X);
				} else {
					_facingTime = 0.0f;
					_facing = signOf(v.X);
					// Starts from the same quarter of the half width as the standing view, so the
					// goal does not jump when the player sets off. At 320 wide it lies between 40
					// and 96 pixels.
					goalX = std::min(0.6f * float(halfW), ahead + 0.25f * float(halfW)) * signOf(v.X);
				}
			} else if (targetWidth <= NarrowViewWidth) {
				const float targetFacing = (_target->GetState(Actors::ActorState::FacingLeft) ? -1.0f : 1.0f);
				if (targetFacing != _facing) {
					// Frames are added up only while the player keeps facing the other way;
					// turning back in between starts the count again.
					_facingTime += timeMult;
					if (_facingTime >= FacingTurnFrames) {
						_facing = targetFacing;
						_facingTime = 0.0f;
					}
				} else {
					_facingTime = 0.0f;
				}
				goalX = 0.25f * float(halfW) * _facing;
			} else {
				goalX = 0.0f;
			}
			const float goalY = (std::fabs(v.Y) > 1.0f ? std::min(0.4f * float(halfH), (std::fabs(v.Y) - 1.0f) * 14.0f) * signOf(v.Y) : 0.0f);
			// Covers 4 percent of the way per frame and does not depend on the step size: two
			// steps of 1 and one step of 2 both cover 7.84 percent.
			const float ease = 1.0f - std::pow(0.96f, timeMult);
			// Once the player is slow and the goal is less than 4 pixels away, the look-ahead
			// rests instead of creeping on.
			if (std::fabs(v.X) > 1.0f || std::fabs(goalX - _lookAhead.X) >= 4.0f) {
				_lookAhead.X += ease * (goalX - _lookAhead.X);
			}
			if (goalY != 0.0f || std::fabs(_lookAhead.Y) >= 4.0f) {
				_lookAhead.Y += ease * (goalY - _lookAhead.Y);
			}

			// Lags below 4 pixels are left alone, so small steps do not move the view. Larger ones
			// close by 5 percent per frame, and beyond 24 the view is pulled along: a player at
			// 500 with the view at 460 brings it to 476.
			const float lag = p.Y - _smoothedY;
			if (lag > MaxVerticalLag) {
				_smoothedY = p.Y - MaxVerticalLag;
			} else if (lag < -MaxVerticalLag) {
				_smoothedY = p.Y + MaxVerticalLag;
			} else if (std::fabs(lag) >= 4.0f) {
				_smoothedY += (1.0f - std::pow(0.95f, timeMult)) * lag;
			}

			const UI::HUD* hud = _owner->GetHUD();
			if (hud != nullptr && hud->GetWeaponWheelState(_target->_playerIndex) > 0 && hud->GetWeaponWheelAnimation(_target->_playerIndex) >= WheelOpenAnimation) {
				// Takes 16 frames to blend in and, below, 30 frames to blend out.
				_wheelBlend = std::min(_wheelBlend + 0.0625f * timeMult, 1.0f);
			} else {
				_wheelBlend = std::max(_wheelBlend - timeMult / 30.0f, 0.0f);
			}
			// Smooths the beginning and end of the blend: 0.25 becomes about 0.16, while 0, 0.5
			// and 1 stay the same.
			wheel = (3.0f - 2.0f * _wheelBlend) * _wheelBlend * _wheelBlend;
		} else {
			float goalX = 0.0f, goalY = 0.0f;
			if (_target->_currentSpecialMove == Actors::SpecialMoveType::Buttstomp) {
				goalY = 60.0f;
			}
			const float axis = _owner->GetHorizontalAxis(_target);
			const bool movedThisFrame = std::fabs(p.X - _target->_framePosition.X) >= 0.001f;
			const bool dashingAgainst = _target->_revUpDashActive && _target->_dashTime > 0.0f && _target->_velocity.X * axis < 0.0f;
			// Looks ahead only when the player steers, has really moved and is in no special move,
			// and not while a dash carries him against the steering.
			if (_target->_currentSpecialMove == Actors::SpecialMoveType::None && std::fabs(axis) > 0.4f && movedThisFrame && !dashingAgainst) {
				goalX = (_target->_isRunning || _target->_runReleaseTime > 0.0f ? 120.0f : 28.0f) * signOf(axis);
			}
			const float s = timeMult * 7.0f / 6.0f;
			const float ease = 1.0f - std::pow(0.5f, s);
			// The limit is about 1.17 pixels per frame sideways and twice that vertically. It sets
			// the pace until the goal is some 2 pixels away, or 4 vertically, where the easing
			// takes over.
			_lookAhead.X += std::clamp(ease * (goalX - _lookAhead.X), -s, s);
			_lookAhead.Y += std::clamp(ease * (goalY - _lookAhead.Y), -2.0f * s, 2.0f * s);
			// This camera has no vertical lag; keeping the value current also avoids a jump when
			// the other camera is switched on.
			_smoothedY = p.Y;
		}

		if (_shakeTime > 0.0f) {
			_shakeTime -= timeMult;
			if (_shakeTime <= 0.0f) {
				_shakeDisplacement = Vorn::Vector2f();
			} else {
				Vorn::RandomGenerator& random = Vorn::Random();
				const float fade = 0.1f * _shakeTime;
				// Drifts a tenth of the way toward a new random point, at most 20 percent of the
				// half size from the centre, so the shake wanders rather than flickers.
				_shakeDisplacement.X += (random.NextFloatRange(-0.2f, 0.2f) * float(halfW) - _shakeDisplacement.X) * 0.1f * timeMult;
				// Takes effect in the last 10 frames: with 5 left, the displacement is halved in
				// that step.
				if (fade <= 1.0f) {
					_shakeDisplacement.X *= fade;
				}
				_shakeDisplacement.Y += (random.NextFloatRange(-0.2f, 0.2f) * float(halfH) - _shakeDisplacement.Y) * 0.1f * timeMult;
				if (fade <= 1.0f) {
					_shakeDisplacement.Y *= fade;
				}
			}
		}

		const bool aligned = !PreferencesCache::UnalignedViewport;
		// Whole pixels keep the picture steady on the pixel grid; an unaligned view keeps the
		// fractions.
		const auto align = [aligned](float value) {
			return (aligned ? std::floor(value) : value);
		};
		float cx, cy;
		if (_bounds.W <= float(2 * halfW)) {
			cx = std::floor(_bounds.X + _bounds.W * 0.5f + _shakeDisplacement.X);
		} else {
			const float lo = _bounds.X + float(halfW);
			const float hi = _bounds.X + _bounds.W - float(halfW);
			// The wheel takes away the look-ahead: at 1 the view is centred on the player, as far
			// as the bounds allow.
			const float c = align(std::clamp(nearest(_lookAhead.X * (1.0f - wheel)) + p.X, lo, hi));
			// Added after the clamp, so a shake can show a little beyond the bounds.
			cx = align(c + _shakeDisplacement.X);
			// The distance from the unshaken centre back to where it would be without look-ahead:
			// 40 pixels ahead, away from the edges, gives -40.
			_clampOffset.X = align(std::clamp(p.X, lo, hi)) - c;
		}
		if (_bounds.H <= float(2 * halfH)) {
			cy = std::floor(_bounds.Y + _bounds.H * 0.5f + _shakeDisplacement.Y);
		} else {
			const float lo = _bounds.Y + float(halfH) - 1.0f;
			const float hi = _bounds.Y + _bounds.H - float(halfH) - 2.0f;
			// Blends from the lagging height with look-ahead at 0 to the player's exact height at
			// 1.
			const float desired = (p.Y - _smoothedY) * wheel + _smoothedY + nearest((1.0f - wheel) * _lookAhead.Y);
			const float c = align(desired < lo ? lo : std::min(desired, hi));
			cy = align(c + _shakeDisplacement.Y);
			_clampOffset.Y = align(std::clamp(p.Y, lo, hi)) - c;
		}
		if (!reforged) {
			_clampOffset = Vorn::Vector2f();
		}
		// The focus is kept up to date even without a camera, since GetCullingRect() and the water
		// test rely on it.
		_focus = Vorn::Vector2f(cx, cy);
		if (_camera != nullptr) {
			_camera->SetView(Vorn::Vector2f(cx - float(halfW), cy - float(halfH)), 0.0f, 1.0f);
		}
	}

	void PlayerViewport::RegisterViewports(bool pausedByMenu)
	{
		auto& chain = Vorn::Viewport::GetChain();
		if (PreferencesCache::BlurEffects) {
			// Listed from the last reader back to the first source: 4 reads 3, 3 reads 1, 1 reads
			// 2 and 2 may read 0. The scene they start from follows further down, so this order
			// must be kept when a pass is added.
			for (std::int32_t index : {4, 3, 1, 2, 0}) {
				if (Vorn::Viewport* viewport = _blurPasses[index].GetViewport()) {
					chain.push_back(viewport);
				}
			}
		}
		if (_mainViewport != nullptr) {
			// Last frame's entries are removed first, otherwise the same passes would be attached
			// again each frame.
			_mainViewport->RemoveSplitPasses();
			if (_layerEffects.BlurredScene != nullptr || _layerEffects.SceneCopy != nullptr) {
				for (const BlurRenderPass* pass : {&_sceneCopyPass, &_layerBlurPasses[0], &_layerBlurPasses[1], &_layerBlurPasses[2]}) {
					if (Vorn::Viewport* viewport = pass->GetViewport()) {
						chain.push_back(viewport);
						_mainViewport->AddSplitPass(viewport);
					}
				}
			}
		}
		for (Vorn::Viewport* viewport : {_lightingViewport.get(), _mainViewport.get(), _spriteViewport.get()}) {
			if (viewport != nullptr) {
				chain.push_back(viewport);
			}
		}
		// Sets the view again without letting time pass, so that changed bounds or sizes still
		// count during a pause.
		if (pausedByMenu) {
			UpdateCamera(0.0f);
		}
	}

	void PlayerViewport::DecideSceneUnchanged(bool lightsAddNoBrightness)
	{
		// The combine's program gives back its scene's colour exactly where the light map's red is 1
		// and its green 0, whatever the blurs hold.
		const bool fullLight = lightsAddNoBrightness && _lightingViewport != nullptr && _lightingViewport->GetClearColor().R >= 1.0f;
		bool unchanged = fullLight && _owner != nullptr && _owner->GetPauseMenu() == nullptr && _mainTarget != nullptr;
		if (unchanged) {
			const float height = float(_mainTarget->GetHeight());
			// The water line must lie at or below the bottom edge: for a height of 360, a line at
			// 360 passes and one at 200 does not.
			unchanged = !(height > CombineRenderPass::WaterLine(_owner->GetWaterLevel(), _focus.Y, height));
		}
		_sceneUnchanged = unchanged;
		// The frame number limits the decision to this frame; without a new one,
		// ShowsSceneUnchanged() answers false in the next.
		_sceneUnchangedFrame = Vorn::RenderFrame::GetCurrent();
		for (BlurRenderPass& pass : _blurPasses) {
			// Set either way, so passes idled earlier wake up again. The layer blurs are left out,
			// because tile layers within the scene itself use them.
			pass.SetIdle(unchanged);
		}
	}

	bool PlayerViewport::ShowsSceneUnchanged() const noexcept
	{
		return _sceneUnchanged && _sceneUnchangedFrame == Vorn::RenderFrame::GetCurrent();
	}
}
