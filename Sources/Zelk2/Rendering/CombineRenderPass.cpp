/*
 * Composes one view's scene, light map and blurred copies into its rectangle of the level's
 * picture as a single quad. Initialize() keeps the rectangle and the programs; the textures,
 * camera focus and ambient light are asked of the owning viewport at each draw. OnDraw() works out
 * where the water surface lies, picks the plain, water or copy command by it, fills in that
 * command's textures and uniforms, and queues it.
 */
#include "Zelk2/Rendering/CombineRenderPass.h"

#include "Vorn/Graphics/RHI/DrawFlags.h"
#include "Vorn/Graphics/RenderQueue.h"
#include "Vorn/Graphics/Shader.h"
#include "Vorn/Graphics/Texture.h"
#include "Zelk2/LevelHandler/LevelHandler.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/Rendering/PlayerViewport.h"
#include "Zelk2/Rendering/RenderPass.h"

namespace Zelk2::Rendering
{
	namespace
	{
		/** The level's time in frames becomes the programs' time at this rate. */
		constexpr float TimeScale = 0.0018f;
		// The index is the texture unit: the order must agree with the units OnDraw() binds, the
		// scene on 0 and the noise on 4.
		constexpr const char* SamplerNames[] = {"uTexture", "uTextureLighting", "uTextureBlurHalf", "uTextureBlurQuarter", "uTextureNoise"};

		/** Gives `command` `program` with its samplers on units 0 to `samplers - 1`; only a change of program does anything. */
		void useProgram(Vorn::RenderCommand& command, Vorn::Shader* program, std::int32_t samplers)
		{
			Vorn::RHI::ShaderProgram* wanted = (program != nullptr ? program->GetShaderProgram() : nullptr);
			// A program that is missing or not linked leaves the command as it was; one that never
			// had a program makes OnDraw() return false.
			if (wanted == nullptr || !wanted->IsLinked()) {
				return;
			}
			Vorn::Material& material = command.GetMaterial();
			if (material.GetShaderProgram() == wanted) {
				return;
			}
			UsePassProgram(command, program);
			for (std::int32_t unit = 0; unit < samplers; unit++) {
				if (auto* sampler = material.shaderUniforms.GetUniform(SamplerNames[unit])) {
					sampler->SetIntValue(unit);
				}
			}
		}
	}

	CombineRenderPass::CombineRenderPass(PlayerViewport* owner) : _owner(owner), _lastTextures{}, _lastCommand(-1) {}

	CombineRenderPass::~CombineRenderPass() = default;

	void CombineRenderPass::Initialize(Vorn::Vector2i position, Vorn::Vector2i size, Vorn::Shader* combine, Vorn::Shader* combineWithWater)
	{
		SetPosition(float(position.X), float(position.Y));
		_size = Vorn::Vector2f(float(size.X), float(size.Y));
		useProgram(_renderCommands[0], combine, 4);
		useProgram(_renderCommands[1], combineWithWater, 5);
		UsePassProgram(_renderCommands[2], nullptr);
	}

	float CombineRenderPass::WaterLine(float waterLevel, float cameraY, float height) noexcept
	{
		// The camera's centre lies at half the height. With the camera at 400 and a height of 200,
		// a water level of 450 gives 50 + 100 = 150 pixels from the top.
		return (waterLevel - cameraY) + 0.5f * height;
	}

	bool CombineRenderPass::OnDraw(Vorn::RenderQueue& queue)
	{
		// Cleared first, so that each early return reports that nothing was queued.
		_lastCommand = -1;
		LevelHandler* level = (_owner != nullptr ? _owner->GetOwner() : nullptr);
		Vorn::Texture* scene = (_owner != nullptr ? _owner->GetMainTarget() : nullptr);
		if (level == nullptr || scene == nullptr) {
			return false;
		}
		// The line is measured in the camera's pixels: the main target, twice the view when it is doubled.
		const float height = float(scene->GetHeight());
		const float waterLine = WaterLine(level->GetWaterLevel(), _owner->_focus.Y, height);
		// A line at 150 in a height of 200 takes the water program; a line at exactly 200 touches
		// only the bottom edge and stays plain.
		const std::int32_t index = (height > waterLine ? 1 : 0);
		Vorn::RenderCommand& command = _renderCommands[index];
		Vorn::Material& material = command.GetMaterial();
		if (material.GetShaderProgram() == nullptr) {
			return false;
		}

		PassQuad quad;
		quad.Texture = scene;
		quad.Size = _size;
		quad.Position = GetAbsPosition();
		// Only a view without water can be copied. When the copy command has no program, the plain
		// one draws the view instead.
		if (index == 0 && _owner->ShowsSceneUnchanged() && _renderCommands[2].GetMaterial().GetShaderProgram() != nullptr) {
			// Full light, no water, no blur wanted: the program would give the scene's pixels back.
			QueuePassQuad(_renderCommands[2], quad, _lastTextures[2], queue);
			_lastCommand = 2;
			return true;
		}

		material.SetTexture(1, _owner->GetLightingTarget());
		if (PreferencesCache::BlurEffects && _owner->GetHalfBlur() != nullptr) {
			material.SetTexture(2, _owner->GetHalfBlur());
			material.SetTexture(3, _owner->GetQuarterBlur());
		} else {
			// The scene stands in for both blurred copies, which also replaces any copies bound
			// before the setting was turned off.
			material.SetTexture(2, scene);
			material.SetTexture(3, scene);
		}
		if (index == 1) {
			material.SetTexture(4, PreferencesCache::LowWaterQuality ? nullptr : level->GetNoiseTexture());
		}
		const Vorn::Vector4f& goal = _owner->_ambientGoal;
		if (auto* ambient = material.shaderUniforms.GetUniform("uAmbientColor")) {
			// The colour comes from the last three components of the goal, and the fourth value is
			// the current ambient level, not the goal's X.
			ambient->SetFloatValue(goal.Y, goal.Z, goal.W, _owner->_ambientLevel);
		}
		if (auto* time = material.shaderUniforms.GetUniform("uTime")) {
			time->SetFloatValue(TimeScale * level->GetElapsedFrames());
		}
		if (index == 1) {
			if (auto* water = material.shaderUniforms.GetUniform("uWaterLevel")) {
				// A fraction of the view's height from the top: 150 of 200 gives 0.75. It is
				// negative when the surface lies above the view, which is then wholly under water.
				water->SetFloatValue(waterLine / height);
			}
			if (auto* camera = material.shaderUniforms.GetUniform("uCameraPos")) {
				camera->SetFloatValue(_owner->_focus.X, _owner->_focus.Y);
			}
		}

		// Each command has its own last texture, since switching between commands must not make
		// one take another's binding for its own.
		QueuePassQuad(command, quad, _lastTextures[index], queue);
		_lastCommand = index;
		return true;
	}
}
