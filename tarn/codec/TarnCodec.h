// A fixed byte permutation and its inverse.
#ifndef TARN_CODEC_TARNCODEC_H_
#define TARN_CODEC_TARNCODEC_H_

class CTarnCodec {
public:
    unsigned char EnCode(unsigned char byte) const;
    unsigned char DeCode(unsigned char byte) const;
};

#endif  // TARN_CODEC_TARNCODEC_H_
