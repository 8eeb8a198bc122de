#pragma once

// Writes the game's metadata files ("Metadata/<path>.res"): a JSON object with "BoundingBox",
// "Deferred", "Animations" (name to animation: "Path", "Flags", "PaletteOffset", "FrameOffset",
// "FrameCount", "FrameRate", "Deferred", "States") and "Sounds" (name to {"Paths": [...]}). Each
// value left out is not written; values are given as JSON text, so that any JSON (a string where
// a number belongs, a fraction, a boolean) can be written. Every file is also kept as a seed of the
// metadata fuzz target. Written apart from the game's reader; the converter's tests reuse it.

#include <Support/TestSupport.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Fixtures
{
	struct MetadataAnimation
	{
		std::string name;
		/** JSON texts of the members. */
		std::optional<std::string> path, flags, paletteOffset, frameOffset, frameCount, frameRate, deferred, states;
	};

	struct MetadataFile
	{
		std::optional<std::string> boundingBox;
		std::optional<std::string> deferred;
		std::vector<MetadataAnimation> animations;
		/** Name, then the JSON text of its "Paths". */
		std::vector<std::pair<std::string, std::string>> sounds;
		/** Written instead of everything above. */
		std::optional<std::string> raw;
	};

	class MetadataWriter
	{
	public:
		/** A JSON string of `text` (quotes and backslashes escaped). */
		static std::string Quote(const std::string& text)
		{
			std::string out = "\"";
			for (char c : text) {
				if (c == '"' || c == '\\') {
					out += '\\';
				}
				out += c;
			}
			return out + "\"";
		}

		static std::string Write(const MetadataFile& file)
		{
			std::string out;
			if (file.raw) {
				out = *file.raw;
			} else {
				std::vector<std::string> members;
				if (file.boundingBox) {
					members.push_back("\"BoundingBox\": " + *file.boundingBox);
				}
				if (file.deferred) {
					members.push_back("\"Deferred\": " + *file.deferred);
				}
				if (!file.animations.empty()) {
					std::vector<std::string> animations;
					for (const MetadataAnimation& animation : file.animations) {
						std::vector<std::string> fields;
						const std::pair<const char*, const std::optional<std::string>*> named[] = {{"Path", &animation.path},
							{"Flags", &animation.flags}, {"PaletteOffset", &animation.paletteOffset}, {"FrameOffset", &animation.frameOffset},
							{"FrameCount", &animation.frameCount}, {"FrameRate", &animation.frameRate}, {"Deferred", &animation.deferred},
							{"States", &animation.states}};
						for (const auto& [key, value] : named) {
							if (*value) {
								fields.push_back(Quote(key) + ": " + **value);
							}
						}
						animations.push_back(Quote(animation.name) + ": {" + join(fields) + "}");
					}
					members.push_back("\"Animations\": {" + join(animations) + "}");
				}
				if (!file.sounds.empty()) {
					std::vector<std::string> sounds;
					for (const auto& [name, paths] : file.sounds) {
						sounds.push_back(Quote(name) + ": {\"Paths\": " + paths + "}");
					}
					members.push_back("\"Sounds\": {" + join(sounds) + "}");
				}
				out = "{" + join(members) + "}\n";
			}
			Testing::KeepFuzzSeed("MetadataFuzzer", out);
			return out;
		}

	private:
		static std::string join(const std::vector<std::string>& parts)
		{
			std::string out;
			for (std::size_t i = 0; i < parts.size(); i++) {
				out += (i > 0 ? ", " : "") + parts[i];
			}
			return out;
		}
	};
}
