// The level's player viewports: one per local player, laid out over the level's picture whenever
// the window or the tile map's layers change, and registered with the engine in the order their
// targets are consumed (the output passes first, each player's sprite viewport last).

#include "Zelk2/LevelHandler/LevelHandler.h"

#include "Shared/Base/Log.h"
#include "Vorn/Application.h"
#include "Vorn/Graphics/IGfxDevice.h"
#include "Vorn/Graphics/SceneNode.h"
#include "Vorn/Graphics/Shader.h"
#include "Vorn/Graphics/Viewport.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/Rendering/PlayerViewport.h"
#include "Zelk2/UI/Menu/Core/InGameMenu.h"
#include "Zelk2/Rendering/ScreenRendering.h"
#include "Zelk2/Rendering/UpscaleRenderPass.h"
#include "Zelk2/Tiles/TileMap.h"
#include "Zelk2/UI/HUD.h"
#include "Zelk2/UI/InGameConsole.h"

using Zelk2::Actors::Player;
using Zelk2::Rendering::PlayerViewport;

namespace Zelk2
{
	namespace
	{
		/** The first views take every shared program from the content resolver; what is missing is told once, here. */
		struct PassShaderRow
		{
			LevelHandler::PassShader Shader;
			Rendering::PrecompiledShader Slot;
			const char* Failure;
		};
		constexpr PassShaderRow PassShaderRows[] = {
			{LevelHandler::PassShader::LightingMesh, Rendering::PrecompiledShader::LightingMesh, "PrecompiledShader::LightingMesh failed"},
			{LevelHandler::PassShader::Blur, Rendering::PrecompiledShader::Blur, "PrecompiledShader::Blur failed"},
			{LevelHandler::PassShader::Downsample, Rendering::PrecompiledShader::Downsample, "PrecompiledShader::Downsample failed"},
			{LevelHandler::PassShader::Combine, Rendering::PrecompiledShader::Combine, "PrecompiledShader::Combine failed"},
		};

		/** A program that is there and linked; null otherwise. */
		Vorn::Shader* usableShader(Rendering::PrecompiledShader slot)
		{
			Vorn::Shader* shader = ContentResolver::Get().GetPrecompiledShader(slot);
			return (shader != nullptr && shader->GetShaderProgram() != nullptr && shader->GetShaderProgram()->IsLinked() ? shader : nullptr);
		}
	}

	void LevelHandler::AssignViewport(Player* player)
	{
		std::unique_ptr<PlayerViewport>& viewport = _viewports.emplace_back(std::make_unique<PlayerViewport>(this, player));
		viewport->_ambientLevel = _ambientColor.W;
		viewport->_ambientGoal = Vorn::Vector4f(_ambientColor.W, _ambientColor.X, _ambientColor.Y, _ambientColor.Z);
		UpdateSoundViewports();
	}

	void LevelHandler::RemoveViewport(Player* player)
	{
		for (std::size_t i = 0; i < _viewports.size(); i++) {
			if (_viewports[i]->GetTarget() == player) {
				_viewports[i] = std::move(_viewports.back());
				_viewports.pop_back();
				UpdateSoundViewports();
				return;
			}
		}
	}

	Vorn::Vector2i LevelHandler::GetRenderSize(std::int32_t width, std::int32_t height, std::int32_t& zoomFactor, bool& plain)
	{
		zoomFactor = (PreferencesCache::PreferZoomOut && _viewports.size() >= 3 ? 2 : 1);
		plain = false;
		return Rendering::ComputeRenderSize(width, height);
	}

	void LevelHandler::OnInitializeViewport(std::int32_t width, std::int32_t height)
	{
		ContentResolver& resolver = ContentResolver::Get();
		Vorn::SceneNode* screenRoot = Vorn::GetApplication().GetRootNode();
		if (resolver.IsHeadless()) {
			// Nothing is drawn: the screen's root only updates the level.
			if (_rootNode != nullptr && screenRoot != nullptr && _rootNode->GetParent() == nullptr) {
				_rootNode->SetParent(screenRoot);
			}
			return;
		}
		// The views draw the level's scene themselves; under the screen's root it would be drawn again.
		if (_rootNode != nullptr && _rootNode->GetParent() != nullptr) {
			_rootNode->RemoveFromParent();
		}

		std::int32_t zoomFactor = 1;
		bool plain = false;
		const Vorn::Vector2i renderSize = GetRenderSize(width, height, zoomFactor, plain);
		_viewSize = renderSize;
		const bool doubleSize = (zoomFactor > 1);

		// Without a rendering device (tests of the level's logic) the views are laid out and nothing is drawn.
		const bool draws = Rendering::HasRenderingDevice();
		if (draws) {
			_upscalePass.Initialize(renderSize.X, renderSize.Y, width, height, zoomFactor, false, plain);
			if (_passShaders[std::uint32_t(PassShader::Combine)] == nullptr && !_passShadersAcquired) {
				_passShadersAcquired = true;
				LOGI("Acquiring required shaders");
				for (const PassShaderRow& row : PassShaderRows) {
					_passShaders[std::uint32_t(row.Shader)] = usableShader(row.Slot);
					if (_passShaders[std::uint32_t(row.Shader)] == nullptr) {
						LOGW("{}", row.Failure);
					}
				}
			}
			const bool lowWater = PreferencesCache::LowWaterQuality;
			Vorn::Shader*& water = _passShaders[std::uint32_t(PassShader::CombineWithWater)];
			water = usableShader(lowWater ? Rendering::PrecompiledShader::CombineWithWaterLow : Rendering::PrecompiledShader::CombineWithWater);
			if (water == nullptr) {
				LOGW("{}", lowWater ? "PrecompiledShader::CombineWithWaterLow failed" : "PrecompiledShader::CombineWithWater failed");
			}
		}
		if (zoomFactor > 1 && draws) {
			_usesUpscalePass2 = true;
			_upscalePass2.Initialize(renderSize.X, renderSize.Y, renderSize.X, renderSize.Y, 1, true, false);
			_upscalePass2.SetParent(_upscalePass.GetNode());
		} else {
			_usesUpscalePass2 = false;
			_upscalePass2.RemoveFromParent();
		}
		// The console is drawn over the level's picture, at the size the level is rendered at.
		AttachHUD();
		if (_console != nullptr) {
			_console->SetParent(GetActiveUpscalePass().GetNode());
		}

		// Split screen: two views side by side or one above the other, three or four in a 2 x 2 grid.
		const std::int32_t count = std::int32_t(_viewports.size());
		for (std::int32_t i = 0; i < count; i++) {
			Vorn::Vector2i position, size;
			if (count == 2 && PreferencesCache::PreferVerticalSplitscreen) {
				size = Vorn::Vector2i(renderSize.X / 2, renderSize.Y);
				position = Vorn::Vector2i(i * (renderSize.X / 2), 0);
			} else if (count == 2) {
				size = Vorn::Vector2i(renderSize.X, renderSize.Y / 2);
				position = Vorn::Vector2i(0, i * (renderSize.Y / 2));
			} else if (count == 3 || count == 4) {
				size = Vorn::Vector2i((renderSize.X + 1) / 2, (renderSize.Y + 1) / 2);
				position = Vorn::Vector2i((i % 2) * size.X, (i / 2) * size.Y);
			} else {
				size = renderSize;
			}
			PlayerViewport& viewport = *_viewports[std::size_t(i)];
			if (viewport.Initialize(_rootNode.get(), _upscalePass.GetNode(), position, size, doubleSize)) {
				viewport.PlaceCameraOnTarget();
			}
		}
		if (_pauseMenu != nullptr) {
			_pauseMenu->OnInitializeViewport(width, height);
		}

		if (!draws) {
			return;
		}
		auto& chain = Vorn::Viewport::GetChain();
		chain.clear();
		_upscalePass.RegisterViewports();
		if (_usesUpscalePass2) {
			_upscalePass2.RegisterViewports();
		}
		if (_tileMap != nullptr) {
			if (Vorn::Viewport* background = _tileMap->InitializeTexturedBackground()) {
				chain.push_back(background);
			}
		}
		const bool paused = IsPausedByMenu();
		for (const std::unique_ptr<PlayerViewport>& viewport : _viewports) {
			viewport->RegisterViewports(paused);
		}
	}

	Rendering::LayerEffectTargets* LevelHandler::FindViewportForCamera(Vorn::Viewport* viewport)
	{
		for (const std::unique_ptr<PlayerViewport>& view : _viewports) {
			if (view->IsMainViewport(viewport)) {
				return &view->GetLayerEffects();
			}
		}
		return nullptr;
	}

	void LevelHandler::OnTileMapChanged()
	{
		if (_viewports.empty()) {
			return;
		}
		const Vorn::IGfxDevice* device = Vorn::GetApplication().GetGfxDevice();
		if (device == nullptr) {
			return;
		}
		Vorn::Viewport::GetChain().clear();
		OnInitializeViewport(device->drawableWidth(), device->drawableHeight());
	}
}

namespace Zelk2
{
	void LevelHandler::AttachHUD()
	{
		// Before the first layout the pass has no size yet; the layout attaches it then.
		if (_hud == nullptr || _viewSize.X <= 0 || _viewSize.Y <= 0 || ContentResolver::Get().IsHeadless()) {
			return;
		}
		Vorn::SceneNode* node = GetActiveUpscalePass().GetNode();
		if (node != nullptr && _hud->GetParent() != node) {
			_hud->SetParent(node);
		}
	}
}
