#pragma once
// A decoded picture. Made once when the window is built; afterwards only
// shared references to it are handed around, never copies of its pixels.

#include <memory>
#include <utility>

#include "forms/bitmap.h"

namespace forms {

class Picture {
public:
    explicit Picture(IndexedImage image) : image_(std::move(image)) {}
    const IndexedImage& image() const { return image_; }
    int width() const { return image_.width; }
    int height() const { return image_.height; }

private:
    IndexedImage image_;
};

using PictureRef = std::shared_ptr<const Picture>;

}  // namespace forms
