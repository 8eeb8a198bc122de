#pragma once

// The view of one local player: a rectangle of the level's picture with its own camera, its own
// targets (the scene, the light map, the actor silhouettes) and the passes that light, blur and
// combine the level for that player. The level lays the views out and registers their viewports
// (LevelHandler.Viewports.cpp); the passes draw (BlurRenderPass, LightingRenderPass,
// CombineRenderPass, SpriteBatchRenderPass); the camera follows the player here.

#include "Vorn/Primitives/Rect.h"
#include "Vorn/Primitives/Vector2.h"
#include "Vorn/Primitives/Vector4.h"
#include "Zelk2/Rendering/BlurRenderPass.h"
#include "Zelk2/Rendering/LayerEffectTargets.h"

#include <cstdint>
#include <memory>

namespace Vorn
{
	class Camera;
	class SceneNode;
	class Texture;
	class Viewport;
}

namespace Zelk2
{
	class LevelHandler;
}

namespace Zelk2::Actors
{
	class Player;
}

namespace Zelk2::Rendering
{
	class CombineRenderPass;
	class LightingRenderPass;
	class SpriteBatchRenderPass;

	/** Owned by the level, one per local player, in the order the players got them; main thread. */
	class PlayerViewport
	{
	public:
		/** What UpdateCamera() moves the view by when it has no target. */
		PlayerViewport(LevelHandler* owner, Actors::Player* target);
		~PlayerViewport();

		PlayerViewport(const PlayerViewport&) = delete;
		PlayerViewport& operator=(const PlayerViewport&) = delete;

		/**
			Builds (the first time) or resizes the view's targets and passes for the rectangle
			`position`, `size` of the level's picture, the targets doubled when `doubleSize`. The level's
			scene hangs under `sceneRoot`; the combine pass under `combineParent`. Without a rendering
			device only the sizes are kept. True when the targets were created by this call.
		*/
		bool Initialize(Vorn::SceneNode* sceneRoot, Vorn::SceneNode* combineParent, Vorn::Vector2i position, Vorn::Vector2i size, bool doubleSize);
		/** One camera step: ambient light, bounds, look-ahead, shake and the camera's view. Once per frame from the level's end of frame. */
		void UpdateCamera(float timeMult);
		/** Sets up what the tile map's x-ray and blur-behind layers need, or releases it when the map has none. */
		void InitializeLayerEffects(bool doubleSize);
		/** Places the camera on its target at once, without easing (after the targets were made). */
		void PlaceCameraOnTarget();
		/** Appends the viewports of the view to the frame's chain, in the order they are consumed. */
		void RegisterViewports(bool pausedByMenu);
		/**
			From the lighting pass's visit, which comes before the blurs' and the combine's: whether the
			view's picture this frame is its scene unchanged. It is when the light map is full light
			everywhere (it starts at full light and no light drawn into it adds brightness), no water
			shows and no blurred copy is wanted (the pause menu shows one). Then the blurs draw nothing
			and the combine copies the scene: the same pixels without the full-size passes.
		*/
		void DecideSceneUnchanged(bool lightsAddNoBrightness);
		/** What DecideSceneUnchanged() found, when it was asked this frame; false otherwise. */
		bool ShowsSceneUnchanged() const noexcept;

		Actors::Player* GetTarget() const noexcept
		{
			return _target;
		}
		/** The player the view follows; null leaves the camera where it is. */
		void SetTarget(Actors::Player* target) noexcept
		{
			_target = target;
		}
		/** The size of the main target in pixels (the view's size, doubled when it shows twice the area). */
		Vorn::Vector2i GetTargetSize() const noexcept
		{
			return _targetSize;
		}
		/** The view's rectangle in the level's picture (before doubling). */
		const Vorn::Recti& GetRectangle() const noexcept
		{
			return _rectangle;
		}
		/** The level pixels the view showed when it was last visited, or (without a main viewport) those its camera covers. */
		Vorn::Rectf GetCullingRect() const noexcept;
		/** Whether `viewport` is the one drawing this view's scene. */
		bool IsMainViewport(const Vorn::Viewport* viewport) const noexcept
		{
			return viewport != nullptr && viewport == _mainViewport.get();
		}
		LayerEffectTargets& GetLayerEffects() noexcept
		{
			return _layerEffects;
		}
		LevelHandler* GetOwner() const noexcept
		{
			return _owner;
		}
		Vorn::Camera* GetCamera() const noexcept
		{
			return _camera.get();
		}
		Vorn::Viewport* GetMainViewport() const noexcept
		{
			return _mainViewport.get();
		}
		Vorn::Viewport* GetLightingViewport() const noexcept
		{
			return _lightingViewport.get();
		}
		Vorn::Viewport* GetSpriteViewport() const noexcept
		{
			return _spriteViewport.get();
		}
		Vorn::Texture* GetMainTarget() const noexcept
		{
			return _mainTarget.get();
		}
		Vorn::Texture* GetLightingTarget() const noexcept
		{
			return _lightingTarget.get();
		}
		Vorn::Texture* GetSpriteTarget() const noexcept
		{
			return _spriteTarget.get();
		}
		/** The output of the half-size blur; null without "Blur Effects". */
		Vorn::Texture* GetHalfBlur() const noexcept;
		/** The output of the quarter-size blur, or the half-size one's without it. */
		Vorn::Texture* GetQuarterBlur() const noexcept;
		const BlurRenderPass& GetBlurPass(std::int32_t index) const noexcept
		{
			return _blurPasses[index];
		}
		const BlurRenderPass& GetLayerBlurPass(std::int32_t index) const noexcept
		{
			return _layerBlurPasses[index];
		}
		const BlurRenderPass& GetSceneCopyPass() const noexcept
		{
			return _sceneCopyPass;
		}
		CombineRenderPass* GetCombinePass() const noexcept
		{
			return _combinePass.get();
		}
		LightingRenderPass* GetLightingPass() const noexcept
		{
			return _lightingPass.get();
		}
		SpriteBatchRenderPass* GetSpritePass() const noexcept
		{
			return _spritePass.get();
		}

		/** Camera bounds in level pixels, easing toward the level's animated view bounds. */
		Vorn::Rectf _bounds;
		/** The camera's centre in level pixels. */
		Vorn::Vector2f _focus;
		/** The target's position at the previous camera step. */
		Vorn::Vector2f _lastTargetPos;
		/** The camera's offset ahead of its target. */
		Vorn::Vector2f _lookAhead;
		/** The height the camera follows, dragged at most 24 pixels behind the target. */
		float _smoothedY;
		/** The direction the camera looks ahead in: -1 or +1. */
		float _facing;
		/** Frames the target has faced against _facing. */
		float _facingTime;
		/** 0 to 1: how far the open weapon wheel has pulled the camera onto the player. */
		float _wheelBlend;
		/** The target's offset from the view's centre caused by clamping (the HUD places the weapon wheel by it). */
		Vorn::Vector2f _clampOffset;
		/** Frames of shaking left. */
		float _shakeTime;
		Vorn::Vector2f _shakeDisplacement;
		/** The ambient light, then red, green and blue, toward which the view's light eases. */
		Vorn::Vector4f _ambientGoal;
		/** The ambient light shown now. */
		float _ambientLevel;

	private:
		/** Releases the silhouette pass and its target and viewport. */
		void ReleaseSpritePass();

		LevelHandler* _owner;
		Actors::Player* _target;
		std::unique_ptr<CombineRenderPass> _combinePass;
		std::unique_ptr<LightingRenderPass> _lightingPass;
		std::unique_ptr<Vorn::Viewport> _lightingViewport;
		std::unique_ptr<Vorn::Texture> _lightingTarget;
		/** [0] downsample, [1] half-size vertical, [2] half-size horizontal, [3] quarter-size horizontal, [4] quarter-size vertical. */
		BlurRenderPass _blurPasses[5];
		LayerEffectTargets _layerEffects;
		std::unique_ptr<SpriteBatchRenderPass> _spritePass;
		std::unique_ptr<Vorn::Viewport> _spriteViewport;
		std::unique_ptr<Vorn::Texture> _spriteTarget;
		/** A plain copy of the main target at full size. */
		BlurRenderPass _sceneCopyPass;
		/** [0] half-size downsample of the main target, [1] quarter-size horizontal, [2] quarter-size vertical. */
		BlurRenderPass _layerBlurPasses[3];
		std::unique_ptr<Vorn::Viewport> _mainViewport;
		std::unique_ptr<Vorn::Texture> _mainTarget;
		std::unique_ptr<Vorn::Camera> _camera;
		/** The view's rectangle in the level's picture, before doubling. */
		Vorn::Recti _rectangle;
		/** The main target's size (the rectangle's, doubled with doubleSize). */
		Vorn::Vector2i _targetSize;
		/** Initialize() ran once. */
		bool _laidOut;
		/** The last answer of DecideSceneUnchanged() and the frame it was given in. */
		bool _sceneUnchanged;
		std::uint32_t _sceneUnchangedFrame;
	};
}
